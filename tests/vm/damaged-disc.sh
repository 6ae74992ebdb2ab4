# SPDX-License-Identifier: GPL-3.0-or-later
# The backup CD of the virtual-machine test and of the rescue benchmark, and
# where its damaged drives' unreadable sectors lie. Sourced, not run:
#   make_disc MKIMAGE DIR
# writes DIR/disc.iso (a VS-2480 backup of five songs made by `mkimage disc`,
# one take of 30 MB, then zero padding to the end of its last 32-sector
# chunk, as a CD-R holds unwritten sectors before its lead-out) and
# DIR/layout ("FILE HEADER START END MARKEND" for each take and event list),
# and sets:
#   sectors   the disc's sectors; backup: those of the backup itself
#   BAD_ONE   one sector at 40 % of the disc, inside a take's audio
#   BAD_TWO   a run from the end of the 8th take's audio (its end mark with
#             it) to the start of the 9th's (its header with it), across a
#             chunk boundary; and the last two padding sectors, in the last
#             chunk with the end of the last take
#   BAD_ZERO  the disc's first sector: the model signature and the song list
# BAD lists read "7718" or "17236-17253,19294-19295".
MODEL=3              # VS-2480
BIGTAKE=30000000     # one take of 30 MB
CHUNK=32             # sectors per READ of the rip's first pass

make_disc() {  # MKIMAGE DIR
  local mkimage=$1 dir=$2
  layout=$dir/layout
  "$mkimage" disc "$dir/disc.iso" $MODEL $BIGTAKE > "$layout"
  backup=$(( $(stat -c %s "$dir/disc.iso") / 2048 ))
  sectors=$(( (backup + CHUNK - 1) / CHUNK * CHUNK ))
  truncate -s $((sectors * 2048)) "$dir/disc.iso"

  local one=$((sectors * 2 / 5)) s e8 h9 s9 m10 run0 run1
  read -r _ _ s _ <<< "$(awk -v b=$((one * 2048)) '$3 <= b && b + 2048 <= $4 { print }' "$layout")"
  [ -n "${s:-}" ] || layout_error "sector $one is not inside a file"
  read -r _ _ e8 _ <<< "$(where SONG4/TK000008.VR1)"
  read -r h9 s9 _ _ <<< "$(where SONG4/TK000009.VR1)"
  read -r _ _ _ m10 <<< "$(where SONG4/TK000010.VR1)"
  run0=$((e8 / 2048 - 2)) run1=$((s9 / 2048 + 3))
  [ $((run0 / CHUNK)) -lt $((run1 / CHUNK)) ] && [ $((run0 * 2048)) -le "$h9" ] &&
    [ $((run1 * 2048)) -ge "$s9" ] ||
    layout_error "the run $run0-$run1 does not cross the 8th and 9th takes and a chunk boundary"
  [ $((sectors - backup)) -ge 2 ] && [ $(( (m10 - 1) / 2048 / CHUNK )) -eq $(( (sectors - 1) / CHUNK )) ] ||
    layout_error "the last take does not end in the last chunk before two padding sectors"
  BAD_ONE=$one
  BAD_TWO=$run0-$run1,$((sectors - 2))-$((sectors - 1))
  BAD_ZERO=0
}

# Where the layout puts a file: "HEADER START END MARKEND", or nothing.
where() { awk -v f="$1" '$1 == f { print $2, $3, $4, $5 }' "$layout"; }
layout_error() { echo "damaged-disc: the disc's layout no longer fits the damaged drives: $*" >&2; exit 1; }

# Every sector of a BAD list, one a line.
bad_sectors() {
  local r
  for r in ${1//,/ }; do seq "${r%-*}" "${r#*-}"; done
}
