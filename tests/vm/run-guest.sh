#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the test guest once under QEMU (software emulation) with the CD
# drives given, runs one case script in it, and unpacks what the case left
# in its /results folder.
#   run-guest.sh [options] DRIVE...
#     --kernel VMLINUZ --initrd BASE.cpio --case CASE.sh --out DIR
#     [--mem MB] [--timeout SECONDS] [--results-mb MB] [--trace EVENTS]
#   DRIVE: BUS:IMAGE | BUS:IMAGE:BAD | BUS:empty, BUS being ide or scsi
# BAD lists the unreadable 2048-byte sectors of the drive's disc, "7718" or
# "17234-17253,19294-19295": QEMU's blkdebug driver, put between the raw
# format and the file, fails every read of them, so that the guest sees a
# READ that ends in CHECK CONDITION (virtio-scsi: MEDIUM ERROR 03/11/00;
# IDE: 05/21/00).
# Drives of one controller become sr0, sr1, ... in the order given (at most
# four IDE drives, filling the first channel, then the second; up to seven
# virtio-scsi drives).
# DIR receives serial.log (the guest's console), qemu.pid while QEMU runs,
# results/ (the case's files) and, with --trace, trace.log: QEMU's trace
# events named in the file EVENTS, each with the host's time. Exit status 0
# when the guest ran the case to its end.
set -euo pipefail
mem=512 limit=180 resmb=256
kernel= initrd= case= out= trace=
while [ $# -gt 0 ]; do
  case $1 in
    --kernel) kernel=$2; shift 2;;
    --initrd) initrd=$2; shift 2;;
    --case) case=$2; shift 2;;
    --out) out=$2; shift 2;;
    --mem) mem=$2; shift 2;;
    --timeout) limit=$2; shift 2;;
    --results-mb) resmb=$2; shift 2;;
    --trace) trace=$2; shift 2;;
    --) shift; break;;
    -*) echo "run-guest: unknown option $1" >&2; exit 2;;
    *) break;;
  esac
done
[ -n "$kernel" ] && [ -n "$initrd" ] && [ -n "$case" ] && [ -n "$out" ] ||
  { echo "run-guest: --kernel, --initrd, --case and --out are needed" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out/results" "$out/boot"
cp "$case" "$out/boot/case.sh"
(cd "$out/boot" && echo case.sh | /bin/busybox cpio -o -H newc 2>/dev/null) > "$out/case.cpio"
cat "$initrd" "$out/case.cpio" > "$out/initrd.cpio"
rm -rf "$out/boot" "$out/case.cpio"
truncate -s 0 "$out/results.raw"
truncate -s "${resmb}M" "$out/results.raw"

# The blkdebug rules that fail every read of the sectors in BAD: one
# section per sector, its position counted in 512-byte units.
bad_rules() {  # BAD
  local r a b lba
  for r in ${1//,/ }; do
    a=${r%-*} b=${r#*-}
    for ((lba = a; lba <= b; lba++)); do
      printf '[inject-error]\nevent = "read_aio"\niotype = "read"\nerrno = "61"\nsector = "%d"\nonce = "off"\n\n' $((lba * 4))
    done
  done
}

drives=() ide=0 scsi=0 n=0
for d in "$@"; do
  bus=${d%%:*} file=${d#*:} bad=
  case $file in *:*) bad=${file#*:} file=${file%%:*};; esac
  drive=
  if [ "$file" != empty ]; then
    [ -f "$file" ] || { echo "run-guest: no image $file" >&2; exit 2; }
    file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
    if [ -n "$bad" ]; then
      bad_rules "$bad" > "$out/bad$n.cfg"
      drives+=(-drive "if=none,id=cd$n,driver=raw,file.driver=blkdebug,file.config=$out/bad$n.cfg,file.image.driver=file,file.image.filename=$file,media=cdrom,readonly=on,rerror=report")
    else
      drives+=(-drive "if=none,id=cd$n,file=$file,format=raw,media=cdrom,readonly=on")
    fi
    drive=",drive=cd$n"
  fi
  case $bus in
    ide)
      [ $ide -lt 4 ] || { echo "run-guest: at most four IDE drives" >&2; exit 2; }
      drives+=(-device "ide-cd$drive,bus=ide.$((ide / 2)),unit=$((ide % 2))"); ide=$((ide + 1));;
    scsi)
      [ $scsi -gt 0 ] || drives+=(-device virtio-scsi-pci,id=scsi0)
      drives+=(-device "scsi-cd$drive,bus=scsi0.0,scsi-id=$scsi,lun=0"); scsi=$((scsi + 1));;
    *) echo "run-guest: unknown drive $d" >&2; exit 2;;
  esac
  n=$((n + 1))
done

tracing=()
[ -z "$trace" ] || tracing=(-trace "events=$trace" -D "$out/trace.log" -msg timestamp=on)

# No KVM: a stock kernel hangs under it here. -no-reboot and panic=-1 turn
# a guest crash into the end of QEMU; timeout ends a guest that hangs.
status=0
timeout -k 10 "$limit" qemu-system-x86_64 \
  -accel tcg -nodefaults -no-reboot -display none -monitor none \
  -m "$mem" -smp 1 \
  -kernel "$kernel" -initrd "$out/initrd.cpio" \
  -append "console=ttyS0 panic=-1 quiet" \
  -serial "file:$out/serial.log" -pidfile "$out/qemu.pid" \
  -drive "if=none,id=results,file=$out/results.raw,format=raw" \
  -device virtio-blk-pci,drive=results \
  "${drives[@]}" "${tracing[@]}" || status=$?
rm -f "$out/initrd.cpio"

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "run-guest: the guest did not finish within ${limit} s (see $out/serial.log)" >&2
  exit 1
fi
if ! grep -q '^guest: results written' "$out/serial.log"; then
  echo "run-guest: the guest ended without writing its results (QEMU status $status); its console:" >&2
  tail -n 40 "$out/serial.log" >&2
  exit 1
fi
tar -xf "$out/results.raw" -C "$out/results"
rm -f "$out/results.raw"
