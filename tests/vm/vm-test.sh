#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Disc mode against a real kernel CD drive: boots a small Linux guest under
# QEMU, once with IDE/ATAPI drives and once with virtio-scsi drives (sr0
# holds a backup CD built by our fixture builder, sr1 is empty, sr2 and sr3
# hold the same CD with unreadable sectors, and on virtio-scsi alone sr4
# holds it with its first sector unreadable), runs the static discsift in it
# and checks on the host:
#   - disc mode on the drive letter of sr0: the output tree equals image mode
#     of the same image on the host, file for file and byte for byte, and the
#     console shows the drive steps, the TOC totals, every progress line,
#     "Process finished." and then exactly the host's carve;
#   - image mode straight from /dev/sr0: the same tree;
#   - the empty drive: not ready after three tries, medium not present, no
#     cd.hex left behind, nor the empty output folder it made;
#   - a letter that names no optical drive, and one that names a hard disk.
# The runs that carve must end with status 0, those on a drive that cannot
# be used (empty, not optical, a hard disk) with status 1 (nothing carved). The damaged drives (QEMU's
# blkdebug fails every read of their bad sectors: MEDIUM ERROR 03/11/00 on
# virtio-scsi, 05/21/00 on IDE) hold, on sr2, one bad sector inside a take
# at 40 % of the disc and, on sr3, a run of bad sectors across the end of one
# take and the start of the next (its end mark and the next header lost)
# plus two bad padding sectors after the backup's end, in the last chunk
# with the last take, and on sr4 (virtio-scsi only: the IDE boot's four
# drives are its maximum) the first sector, which holds the model signature
# and the song list. Disc mode on each must:
#   - end with the "incomplete" status 2, keeping "rescue-XXXXXXXX.hex" and
#     its map "rescue-XXXXXXXX.hex.map" and naming both on its console;
#   - keep an image equal to the disc with exactly the bad sectors
#     zero-filled, and a map (GNU ddrescue's format) that marks exactly the
#     bad sectors unreadable ('-') and every other sector rescued ('+');
#   - carve what image mode carves from that zero-filled image; there, every
#     file that holds no bad sector is identical to image mode's carve of the
#     undamaged disc, and every damaged file whose header and end mark were
#     read is there at full size and differs only inside the bad sectors;
#     with the first sector lost, the backup is recognised from its takes,
#     every take and event list is carved byte for byte, and only song
#     records and name files may be missing;
#   - with CHECK_WARNINGS=1: name every damaged file, and no other, on a
#     WARNING line of standard output that gives its number of lost bytes.
#
#   vm-test.sh --discsift BIN --static BIN --mkimage BIN --work DIR
# Exit status 0 when every check passed, 1 otherwise, 77 when QEMU cannot be
# installed or the guest kernel cannot be downloaded (the test is then
# skipped, its reason printed). Under CI (CI=true) such a skip is a failure:
# CI never passes without this test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
discsift= static= mkimage= work=
while [ $# -gt 0 ]; do
  case $1 in
    --discsift) discsift=$2; shift 2;;
    --static) static=$2; shift 2;;
    --mkimage) mkimage=$2; shift 2;;
    --work) work=$2; shift 2;;
    *) echo "vm-test: unknown argument $1" >&2; exit 2;;
  esac
done
[ -x "$discsift" ] && [ -x "$static" ] && [ -x "$mkimage" ] && [ -n "$work" ] ||
  { echo "usage: vm-test.sh --discsift BIN --static BIN --mkimage BIN --work DIR" >&2; exit 2; }
discsift=$(realpath "$discsift") static=$(realpath "$static") mkimage=$(realpath "$mkimage")

# Drive letters of the guest: D to G are /dev/sr0 to /dev/sr3, H is
# /dev/sr4 on the virtio-scsi boot. Neither boot has /dev/sr5, so I names no
# drive at all; its /dev/sr6 is made a node of the guest's hard disk, so J
# names a drive that is there but is no CD drive.
DISC=D EMPTY=E ONE=F TWO=G ZERO=H NOTCD=I DISK=J
# The damaged drives' files must be named on WARNING lines of the carve.
CHECK_WARNINGS=${CHECK_WARNINGS:-1}

# A reason the test cannot run on this machine: a skip, or under CI a failure.
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1; under CI (CI=true) the virtual-machine test must run"
    exit 1
  fi
  echo "SKIP: $1; the virtual-machine test did not run"
  exit 77
}

start=$(date +%s)
bash "$here/install-packages.sh" || skip "QEMU cannot be installed on this machine"

mkdir -p "$work"
work=$(cd "$work" && pwd)
kdir=$(bash "$here/fetch-kernel.sh" "$work/kernel") ||
  skip "the guest kernel (Debian's linux-image-cloud-amd64) cannot be downloaded"
kernel=$(echo "$kdir"/boot/vmlinuz-*)
bash "$here/mkinitramfs.sh" "$kdir" "$static" "$work/base.cpio"
. "$here/damaged-disc.sh"
make_disc "$mkimage" "$work"
echo "guest kernel $(basename "$kdir"), disc of $sectors sectors ($backup of them the backup's)"
echo "damaged drives: $ONE: bad sector $BAD_ONE; $TWO: bad sectors $BAD_TWO; $ZERO (scsi): bad sector $BAD_ZERO"

# What the host makes of the same image, under the name disc mode gives it.
host=$work/host
rm -rf "$host" && mkdir -p "$host/carve" "$host/missing"
ln -s "$work/disc.iso" "$host/carve/cd.hex"
(cd "$host/carve" && "$discsift" cd.hex out > ../carve.txt)
# No image there: nothing carved, status 1.
rc=0; (cd "$host/missing" && "$discsift" cd.hex out > ../missing.txt 2>/dev/null) || rc=$?
[ "$rc" = 1 ] || { echo "FAIL: image mode on a missing image: status $rc, not 1"; exit 1; }

# The disc with the sectors of BAD zero-filled: the best image any rescue
# can give, and image mode's carve of it.
for name in one two zero; do
  bad=BAD_${name^^}
  z=$host/zero-$name
  rm -rf "$z" && mkdir -p "$z"
  cp "$work/disc.iso" "$z/image"
  for lba in $(bad_sectors "${!bad}"); do
    dd if=/dev/zero of="$z/image" bs=2048 seek="$lba" count=1 conv=notrunc status=none
  done
  # A take that the zero-filled sectors cut short, or a lost first sector,
  # ends this carve with status 2.
  (cd "$z" && { "$discsift" image out > carve.txt 2>/dev/null || true; } &&
    find out -type f -exec md5sum {} + | LC_ALL=C sort -k 2 > tree.md5)
done

fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
pass() { echo "ok:   $*"; }

# Shows where two console texts part, with carriage returns made visible.
show_diff() {
  diff <(sed 's/\r/<CR>\n/g' "$1") <(sed 's/\r/<CR>\n/g' "$2") | head -n 20 || true
}
same_text() {  # expected actual what
  if cmp -s "$1" "$2"; then pass "$3"; else fail "$3"; show_diff "$1" "$2"; fi
}
same_tree() {  # expected actual what; the take state names the image carved, the report its run
  if [ -d "$2" ] && diff -r --exclude=.discsift-takes --exclude=discsift-report.txt "$1" "$2" > "$work/tree.diff" 2>&1; then
    pass "$3 ($(find "$2" -type f | wc -l) files)"
  else
    fail "$3"; head -n 20 "$work/tree.diff"
  fi
}
status0() {  # rc-file what
  local rc; rc=$(cat "$1" 2>/dev/null || echo none)
  [ "$rc" = 0 ] && pass "$2: status 0" || fail "$2: status $rc"
}
status1() {  # rc-file what: nothing carved
  local rc; rc=$(cat "$1" 2>/dev/null || echo none)
  [ "$rc" = 1 ] && pass "$2: status 1" || fail "$2: status $rc"
}

# The checks of disc mode on a damaged drive. $1: the run's folder in the
# results, $2: the BAD list of the drive, $3: its zero-filled image's folder,
# $4: what.
damaged() {
  local r=$1 bad=$2 z=$3 what=$4
  local rc; rc=$(cat "$r/status" 2>/dev/null || echo none)
  [ "$rc" = 2 ] && pass "$what: status 2 (incomplete)" || fail "$what: status $rc, not 2 (incomplete)"
  declare -A isbad=()
  local lba
  for lba in $(bad_sectors "$bad"); do isbad[$lba]=1; done

  # The kept image and its map, and nothing else beside the output folder.
  local image map
  image=$(grep -E '^rescue-[0-9A-F]{8}\.hex$' "$r/listing" || true)
  map=$(grep -E '^rescue-[0-9A-F]{8}\.hex\.map$' "$r/listing" || true)
  if [ -n "$image" ] && [ "$map" = "$image.map" ] &&
     [ "$(LC_ALL=C sort "$r/listing" | tr '\n' ' ')" = "out $image $map " ]; then
    pass "$what: $image and its map kept, cd.hex deleted"
  else
    fail "$what: the folder holds $(tr '\n' ' ' < "$r/listing")"
  fi
  if [ -n "$image" ] && grep -qF "$image" "$r/console.txt" "$r/stderr.txt" &&
     { [ -z "$map" ] || grep -qF "$map" "$r/console.txt" "$r/stderr.txt"; }; then
    pass "$what: the console names the kept image and map"
  else
    fail "$what: the console does not name the kept image and map"
  fi
  if grep -q 'Aborting process' "$r/console.txt"; then fail "$what: the rip aborted"; fi

  if [ -n "$image" ] && [ -f "$r/run/$image" ]; then
    if cmp -s "$z/image" "$r/run/$image"; then
      pass "$what: the kept image is the disc with exactly the bad sectors zero-filled"
    else
      fail "$what: the kept image differs from the zero-filled disc in sectors" \
        "$(cmp -l "$z/image" "$r/run/$image" 2>&1 | awk '$1 ~ /^[0-9]+$/ { print int(($1 - 1) / 2048) }' | uniq | head -n 10 | tr '\n' ' ')"
    fi
  fi
  if [ -n "$map" ] && [ -f "$r/run/$map" ]; then
    check_map "$r/run/$map" "$bad" "$what"
  else
    fail "$what: no map"
  fi

  # The carve: what image mode makes of the zero-filled image.
  # The take state file records what the map says was lost, which the
  # zero-filled disc carved without a map cannot: it is left out here.
  if diff <(grep -Ev ' out/(\.discsift-takes|discsift-report\.txt)$' "$r/tree.md5" | LC_ALL=C sort -k 2) \
          <(grep -Ev ' out/(\.discsift-takes|discsift-report\.txt)$' "$z/tree.md5") > "$work/tree.diff"; then
    pass "$what: the carve equals image mode's of the zero-filled disc ($(wc -l < "$z/tree.md5") files)"
  else
    fail "$what: the carve differs from image mode's of the zero-filled disc"; head -n 20 "$work/tree.diff"
  fi
  # ... and that carve, against the undamaged disc's: identical where no bad
  # sector lies, differing only inside them where one does.
  local f h st en me intact=0 norecord=0 damagedfiles=() others=()
  while read -r f; do
    f=${f#out/}
    read -r h st en me <<< "$(where "$f")"
    if [ -z "$h" ] && [ ! -e "$z/out/$f" ] && [ -n "${isbad[0]:-}" ]; then
      # A song record or name file whose record lay in the lost first sector.
      norecord=$((norecord + 1)); others+=("$f"); continue
    fi
    if [ -z "$h" ]; then  # a song record or name file: from the song list
      cmp -s "$host/carve/out/$f" "$z/out/$f" && intact=$((intact + 1)) || fail "$what: $f differs"
      others+=("$f"); continue
    fi
    local hs=$(( (h - 32) / 2048 )) he=$(( (h + 48 - 1) / 2048 ))  # header and song byte
    local ms=$((en / 2048)) mend=$(( (me - 1) / 2048 ))
    local s0=$((st / 2048)) s1=$(( (en - 1) / 2048 )) hit=0 lost=0 i
    for ((i = hs; i <= he; i++)); do if [ -n "${isbad[$i]:-}" ]; then lost=1; fi; done
    for ((i = ms; i <= mend; i++)); do if [ -n "${isbad[$i]:-}" ]; then lost=1 hit=1; fi; done
    for ((i = s0; i <= s1; i++)); do if [ -n "${isbad[$i]:-}" ]; then hit=1; fi; done
    if [ $lost = 1 ]; then
      # Header or end mark unreadable: the zero-filled carve is the reference.
      if [ $hit = 1 ] && [ -f "$z/out/$f" ]; then damagedfiles+=("$f"); else others+=("$f"); fi
      continue
    fi
    if [ $hit = 0 ]; then
      others+=("$f")
      cmp -s "$host/carve/out/$f" "$z/out/$f" && intact=$((intact + 1)) ||
        fail "$what: $f holds no bad sector but differs from the undamaged disc's"
      continue
    fi
    damagedfiles+=("$f")
    if [ "$(stat -c %s "$z/out/$f" 2>/dev/null)" != "$(stat -c %s "$host/carve/out/$f")" ]; then
      fail "$what: damaged $f is not at full size"
      continue
    fi
    local outside
    outside=$({ cmp -l "$host/carve/out/$f" "$z/out/$f" || true; } |
      awk -v st="$st" -v bad="${!isbad[*]}" 'BEGIN { n = split(bad, b, " "); for (i = 1; i <= n; i++) B[b[i]] = 1 }
        { if (!(int((st + $1 - 1) / 2048) in B)) out++ } END { print out + 0 }')
    [ "$outside" = 0 ] && pass "$what: damaged $f at full size, differing only inside the bad sectors" ||
      fail "$what: damaged $f differs in $outside bytes outside the bad sectors"
  done < <(cd "$host/carve" && find out -type f ! -name .discsift-takes ! -name discsift-report.txt | LC_ALL=C sort)
  pass "$what: $intact files holding no bad sector are identical to the undamaged disc's"
  [ $norecord = 0 ] || pass "$what: $norecord song records and name files lost with the first sector"

  # Every damaged file, and no other, named on a WARNING line.
  if [ "$CHECK_WARNINGS" = 1 ]; then
    local warn lostbytes; warn=$(grep '^WARNING' "$r/console.txt" || true)
    for f in "${damagedfiles[@]}"; do
      # The bytes of bad sectors the carved file holds, from its start in
      # the image for its length in the zero-filled carve.
      read -r h st _ _ <<< "$(where "$f")"
      lostbytes=$(bad_bytes "$bad" "$st" $((st + $(stat -c %s "$z/out/$f"))))
      if grep -F "$f" <<< "$warn" | grep -qw "$lostbytes"; then
        pass "$what: a WARNING names $f and its $lostbytes lost bytes"
      else
        fail "$what: no WARNING names $f and its $lostbytes lost bytes"
      fi
    done
    for f in "${others[@]}"; do
      if grep -qF "$f" <<< "$warn"; then fail "$what: a WARNING names $f, which holds no bad sector"; fi
    done
  fi
  return 0
}

# How many bytes of [FROM, TO) lie in the sectors of BAD.
bad_bytes() {  # BAD FROM TO
  bad_sectors "$1" | awk -v from="$2" -v to="$3" '
    { a = $1 * 2048; b = a + 2048; if (a < from) a = from; if (b > to) b = to; if (b > a) n += b - a }
    END { print n + 0 }'
}

# The map must cover the disc from 0, mark the bad sectors '-' and all else
# '+'. Adjacent blocks of one status are merged before comparing.
check_map() {  # map BAD what
  local pos size st line=0 expect got
  got=$(grep -v -e '^#' -e '^[[:space:]]*$' "$1" | while read -r pos size st _; do
    line=$((line + 1))
    [ $line = 1 ] && continue  # the status line: current position, status, pass
    echo "$((pos)) $((size)) $st"
  done | awk -v end=$((sectors * 2048)) -v at=0 '
    { if ($1 != at) { print "gap at " at; exit } at = $1 + $2
      if ($3 == st) { len += $2; next }
      if (st != "") print from, len, st
      from = $1; len = $2; st = $3 }
    END { if (st != "") print from, len, st; if (at != end) print "ends at " at " not " end }')
  expect=$(bad_ranges "$2")
  if [ "$got" = "$expect" ]; then
    pass "$3: the map marks exactly the bad sectors"
  else
    fail "$3: the map is not the bad sectors"
    diff <(echo "$expect") <(echo "$got") | head -n 10
  fi
}
# The map expected for BAD: "POS SIZE STATUS" per block, in bytes.
bad_ranges() {
  bad_sectors "$1" | sort -n | awk -v end=$((sectors * 2048)) '
    function flush() {
      if (!len) return
      if (from > at) print at, from - at, "+"
      print from, len, "-"; at = from + len
    }
    BEGIN { at = 0 }
    { b = $1 * 2048
      if (len && b == from + len) { len += 2048; next }
      flush(); from = b; len = 2048 }
    END { flush(); if (at < end) print at, end - at, "+" }'
}

# The console of a disc-mode run in the folder that holds "out": the banner
# and output folder, the rip's lines ($1), then the carve or its absence
# ($2, a host console without its first two lines), then the clean-up.
disc_console() {
  head -n 2 "$host/carve.txt"
  printf '\nStarting Strip process - need to create .hex\n\n'
  cat "$1"
  tail -n +3 "$2"
  printf '\nDeleting temporary cd.hex file\n'
}

# The rip of a readable disc of $1 sectors.
rip_lines() {
  printf 'Drive type is recognised as CDROM/DVD.\n\n'
  printf 'Sending SPC1 Test Unit CDB6 command..done.\nReturned good status.\n\n'
  printf 'Sending read TOC command..done.\n'
  printf 'Total user tracks : 1\nTotal sectors     : %u\n\n\n\n' "$1"
  awk -v n="$1" 'BEGIN {
    for (i = 0; i < n; i += 32) {
      last = (n - i < 32 ? n : i + 32) - 1
      printf "Reading sector %u to %u  progress: %.1f%%\r", i, last, last / n * 100
    }
  }'
  printf 'Process finished.'
}

printf 'Drive type is recognised as CDROM/DVD.\n\n' > "$work/empty.rip"
for i in 1 2 3; do
  printf 'Sending SPC1 Test Unit CDB6 command..done.\nSense data, key:ASC:ASCQ: 02:3A:00 - Medium not present.\n'
done >> "$work/empty.rip"
printf '\nDrive is not ready!\nAborting process.\n' >> "$work/empty.rip"
printf 'Drive type is not CDROM/DVD, aborting.\n' > "$work/notcd.rip"
rip_lines "$sectors" > "$work/disc.rip"
disc_console "$work/disc.rip" "$host/carve.txt" > "$work/expect-disc.txt"
disc_console "$work/empty.rip" "$host/missing.txt" > "$work/expect-empty.txt"
disc_console "$work/notcd.rip" "$host/missing.txt" > "$work/expect-notcd.txt"
sed 's|^cd.hex Input File Found|/dev/sr0 Input File Found|' "$host/carve.txt" > "$work/expect-image.txt"

# The guest's part: every run in a folder of its own below /results. The
# virtio-scsi boot has a fifth drive, the IDE boot room for four.
write_case() {  # bus
  local devices="sr0 sr1 sr2 sr3" zero=
  [ "$1" = scsi ] && devices="$devices sr4" zero="run_damaged zero $ZERO"
  cat <<EOF
devices="$devices"
run() {  # folder, then the arguments of discsift, run in its subfolder "run"
  local d=\$1; shift
  mkdir -p \$d/run && cd \$d/run
  discsift "\$@" > ../console.txt 2> ../stderr.txt
  echo \$? > ../status
  ls > ../listing
  cd /results
}
# A damaged drive's carve comes back as checksums; the kept image and map
# come back whole.
run_damaged() {  # folder, letter
  run \$1 \$2 out
  cd \$1/run
  find out -type f -exec md5sum {} + > ../tree.md5
  rm -rf out
  cd /results
}
run_case() {
  run disc $DISC out
  run image /dev/sr0 out
  run empty $EMPTY out
  run_damaged one $ONE
  run_damaged two $TWO
  $zero
  run notcd $NOTCD out
  mknod /dev/sr6 b \$(cat /sys/block/vda/dev | tr : ' ')
  run disk $DISK out
}
EOF
}

for bus in ide scsi; do
  echo "== $bus: booting the guest"
  t0=$(date +%s)
  g=$work/guest-$bus
  write_case $bus > "$work/case-$bus.sh"
  # The fifth drive's kept image needs room in the guest's memory and in
  # the results disk beside the other four runs' images and trees.
  zero=() room=()
  [ $bus = scsi ] && zero=("$bus:$work/disc.iso:$BAD_ZERO") room=(--mem 768 --results-mb 320)
  if ! bash "$here/run-guest.sh" --kernel "$kernel" --initrd "$work/base.cpio" \
       --case "$work/case-$bus.sh" --out "$g" --timeout 240 "${room[@]}" \
       "$bus:$work/disc.iso" "$bus:empty" "$bus:$work/disc.iso:$BAD_ONE" "$bus:$work/disc.iso:$BAD_TWO" \
       "${zero[@]}"; then
    fail "$bus: the guest did not finish its runs"
    continue
  fi
  echo "   guest ran for $(( $(date +%s) - t0 )) s"
  r=$g/results

  status0 "$r/disc/status" "$bus: disc mode on $DISC:"
  same_tree "$host/carve/out" "$r/disc/run/out" "$bus: disc mode tree equals image mode on the host"
  same_text "$work/expect-disc.txt" "$r/disc/console.txt" "$bus: disc mode console"
  [ "$(cat "$r/disc/listing")" = out ] && pass "$bus: cd.hex deleted after the rip" ||
    fail "$bus: disc mode left $(tr '\n' ' ' < "$r/disc/listing")"

  damaged "$r/one" "$BAD_ONE" "$host/zero-one" "$bus: one bad sector on $ONE"
  damaged "$r/two" "$BAD_TWO" "$host/zero-two" "$bus: bad run across two takes and bad padding on $TWO"
  if [ $bus = scsi ]; then
    damaged "$r/zero" "$BAD_ZERO" "$host/zero-zero" "$bus: first sector lost on $ZERO"
    grep -q '^WARNING: no model signature: the backup was recognised from its takes: the first sector of the backup is lost' \
      "$r/zero/console.txt" && pass "$bus: the backup on $ZERO recognised from its takes" ||
      fail "$bus: no WARNING says the backup on $ZERO was recognised from its takes"
  fi

  status0 "$r/image/status" "$bus: image mode on /dev/sr0"
  same_tree "$host/carve/out" "$r/image/run/out" "$bus: image mode on /dev/sr0 tree equals the host's"
  same_text "$work/expect-image.txt" "$r/image/console.txt" "$bus: image mode on /dev/sr0 console"

  status1 "$r/empty/status" "$bus: empty drive $EMPTY:"
  same_text "$work/expect-empty.txt" "$r/empty/console.txt" "$bus: empty drive console"
  # Nor the output folder it made: it stayed empty.
  [ -z "$(cat "$r/empty/listing")" ] && pass "$bus: no cd.hex and no empty out/ for the empty drive" ||
    fail "$bus: empty drive left $(tr '\n' ' ' < "$r/empty/listing")"

  status1 "$r/notcd/status" "$bus: letter $NOTCD:"
  same_text "$work/expect-notcd.txt" "$r/notcd/console.txt" "$bus: letter that names no drive"
  status1 "$r/disk/status" "$bus: letter $DISK:"
  same_text "$work/expect-notcd.txt" "$r/disk/console.txt" "$bus: letter that names a hard disk"
done

echo "VM stage: $(( $(date +%s) - start )) s"
if [ $fails -gt 0 ]; then
  echo "$fails check(s) failed; the guests' consoles and results are under $work"
  exit 1
fi
echo "all checks passed"
