#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark, not a test: disc mode's rescue of a damaged disc against GNU
# ddrescue, in the QEMU guest of tests/vm, on the damaged discs of the
# virtual-machine test (one bad sector at 40 % of the disc; a run of bad
# sectors across two takes plus two bad padding sectors near the lead-out),
# for the virtio-scsi and the IDE/ATAPI drive.
#   bench/rescue-vs-ddrescue.sh [BUILD-DIR]      (default: build)
# Each run boots a guest of its own with the damaged disc in /dev/sr0 and
# runs one of
#   discsift D out
#   ddrescue -b2048 -d -rN /dev/sr0 image map   (N: RETRIES, default 1)
# N should be the number of retry passes of disc mode's rescue. For each it
# prints the sectors rescued (from the map each one writes), the READ
# commands that failed and all READ commands the drive received (counted
# from QEMU's trace events, less those of a guest that only boots), the
# wall time in the guest, and the rip's time (discsift's wall time less that
# of an image-mode carve of its kept image; ddrescue only rips). A READ fails
# instantly here: on a real drive each failing one can cost 10 to 60
# seconds, so the failing READs are the figure that counts.
set -euo pipefail
vm=$(cd "$(dirname "$0")/../tests/vm" && pwd)
build=$(cd "${1:-build}" && pwd)
work=$build/vm-rescue-bench
RETRIES=${RETRIES:-1}
BUSES=${BUSES:-scsi ide}

bash "$vm/install-packages.sh" || { echo "rescue-vs-ddrescue: QEMU cannot be installed" >&2; exit 1; }
if ! command -v ddrescue >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || { echo "rescue-vs-ddrescue: install gddrescue (GNU ddrescue)" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 \
    install --no-install-recommends gddrescue >/dev/null
fi
mkdir -p "$work"
kdir=$(bash "$vm/fetch-kernel.sh" "$build/vm/kernel")
kernel=$(echo "$kdir"/boot/vmlinuz-*)
bash "$vm/mkinitramfs.sh" "$kdir" "$build/discsift-static" "$work/base.cpio"

# ddrescue and the libraries it is linked with, added to the initramfs.
root=$(mktemp -d "$work/root.XXXXXX")
mkdir -p "$root/bin"
cp "$(command -v ddrescue)" "$root/bin/ddrescue"
for lib in $(ldd "$(command -v ddrescue)" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | /bin/busybox cpio -o -H newc 2>/dev/null) > "$work/ddrescue.cpio"
rm -rf "$root"
cat "$work/base.cpio" "$work/ddrescue.cpio" > "$work/initrd.cpio"

. "$vm/damaged-disc.sh"
make_disc "$build/tools/mkimage" "$work"

# The READ commands the drive received and those that ended in CHECK
# CONDITION, from QEMU's trace: "reads failing".
cat > "$work/scsi.events" <<'EOF'
scsi_req_parsed_lba
scsi_req_build_sense
EOF
cat > "$work/ide.events" <<'EOF'
ide_atapi_cmd_read
ide_atapi_cmd_error
EOF
count_reads() {  # bus trace.log
  if [ "$1" = scsi ]; then
    # READ(10), READ(12), READ CD by tag; a sense built for one of them.
    awk '/scsi_req_parsed_lba/ { for (i = 1; i < NF; i++) { if ($i == "tag") t = $(i + 1); if ($i == "command") c = $(i + 1) }
                                 if (c == 40 || c == 168 || c == 190) { reads++; r[t] = 1 } }
         /scsi_req_build_sense/ { for (i = 1; i < NF; i++) if ($i == "tag") t = $(i + 1)
                                  if (t in r) { failed++; delete r[t] } }
         END { print reads + 0, failed + 0 }' "$2"
  else
    # QEMU's ATAPI read fails with 05/21/00.
    awk '/ide_atapi_cmd_read/ { reads++ } /ide_atapi_cmd_error/ && /sense=0x5 asc=0x21/ { failed++ }
         END { print reads + 0, failed + 0 }' "$2"
  fi
}
# Sectors marked rescued ('+') in a map of GNU ddrescue's format.
rescued() {  # map
  local pos size st n=0 line=0
  while read -r pos size st _; do
    line=$((line + 1))
    [ $line = 1 ] && continue
    [ "$st" = + ] && n=$((n + size))
  done < <(grep -v -e '^#' -e '^[[:space:]]*$' "$1")
  echo $((n / 2048))
}

# The guest's part: run TOOL on /dev/sr0 ("none": only boot, for the
# READs of the kernel's probe) and time it.
write_case() {  # TOOL FILE
  cat > "$2" <<EOF
devices=sr0
now() { cut -d' ' -f1 /proc/uptime; }
run_case() {
  mkdir -p /tmp/b && cd /tmp/b
  t0=\$(now)
  case $1 in
    none) ;;
    discsift) discsift D out > /results/console.txt 2>&1;;
    ddrescue) ddrescue -b2048 -d -r$RETRIES /dev/sr0 image map > /results/console.txt 2>&1;;
  esac
  echo \$? > /results/status
  t1=\$(now)
  awk -v a="\$t0" -v b="\$t1" 'BEGIN { printf "%.2f\\n", b - a }' > /results/time
  # discsift's carve, timed again alone from its kept image.
  if [ $1 = discsift ] && ls rescue-*.hex > /dev/null 2>&1; then
    t0=\$(now)
    discsift rescue-*.hex again > /dev/null 2>&1
    t1=\$(now)
    awk -v a="\$t0" -v b="\$t1" 'BEGIN { printf "%.2f\\n", b - a }' > /results/carve
  fi
  cp map rescue-*.hex.map /results/ 2>/dev/null || true
  ls > /results/listing
}
EOF
}

boot() {  # bus bad tool folder
  write_case "$3" "$work/case-$3.sh"
  bash "$vm/run-guest.sh" --kernel "$kernel" --initrd "$work/initrd.cpio" --case "$work/case-$3.sh" \
    --out "$4" --timeout 900 --results-mb 64 --trace "$work/$1.events" "$1:$work/disc.iso:$2" >&2
}

echo "disc of $sectors sectors; ddrescue with -r$RETRIES; $(qemu-system-x86_64 --version | head -n 1)"
for bus in $BUSES; do
  boot "$bus" "$BAD_ONE" none "$work/$bus-none"
  read -r base _ <<< "$(count_reads "$bus" "$work/$bus-none/trace.log")"
  for disc in one two; do
    bad=BAD_${disc^^}
    n=$(bad_sectors "${!bad}" | wc -l)
    echo "$bus, bad sectors ${!bad} ($n):"
    printf '  %-9s %8s %11s %14s %12s %7s %7s %7s\n' tool rescued unreadable "failing READs" "READs (all)" "wall s" "rip s" status
    for tool in discsift ddrescue; do
      g=$work/$bus-$disc-$tool
      boot "$bus" "${!bad}" $tool "$g"
      r=$g/results
      read -r reads failed <<< "$(count_reads "$bus" "$g/trace.log")"
      map=$(ls "$r"/map "$r"/rescue-*.hex.map 2>/dev/null | head -n 1 || true)
      if [ -n "$map" ]; then ok=$(rescued "$map"); lost=$((sectors - ok)); else ok=- lost=-; fi
      rip=$(cat "$r/time")
      [ ! -f "$r/carve" ] || rip=$(awk -v a="$rip" -v b="$(cat "$r/carve")" 'BEGIN { printf "%.2f", a - b }')
      printf '  %-9s %8s %11s %14s %12s %7s %7s %7s\n' $tool "$ok" "$lost" "$failed" $((reads - base)) \
        "$(cat "$r/time")" "$rip" "$(cat "$r/status")"
    done
  done
done
