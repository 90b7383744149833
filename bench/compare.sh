#!/usr/bin/env bash
# Whole-process comparison of rastool with the other Sun Raster tools, at
# every depth.
#
#   bash bench/compare.sh [SIZE] [RUNS]     (default 4096 and 7)
#   RASTOOL=path/to/rastool bash bench/compare.sh   times that build instead
#   BEFORE=path/to/rastool bash bench/compare.sh    times that build too, in
#       the same rounds, in a column of its own (before and after a change)
#   CASES="photo24 flat24" bash bench/compare.sh     those cases only
#   PNG_ONLY=1 bash bench/compare.sh                 the PNG table alone (below)
#   SUN_ONLY=1 bash bench/compare.sh                 the Sun Raster table alone
#
# For each depth (1, 4, 8 grey, 8 with a colour map, 24 photo-like and flat,
# 32) and each variant (plain, run-length) two jobs are timed: decoding a Sun
# Raster file to the netpbm file that holds it (PBM, PGM or PPM) and encoding
# that netpbm file at that depth. bench/make_compare_images.py makes the
# images (Pillow); rastool writes the Sun Raster inputs.
#
# Peers: netpbm (rasttopnm, pnmtorast), Pillow (reads only), GraphicsMagick and
# ImageMagick. Before a tool is timed on a job it writes a real file, whose
# pixels rastool compares with the source; an encoder's file must also have
# the job's depth and variant. A tool that fails, gives other pixels or
# writes another kind of file is reported so, untimed. Timed decodes write
# to /dev/null (all tools alike), so that the figures are of the tools and
# not of the file system allocating pages for the output. Timed encodes
# write a new regular file in the scratch folder, the inputs' file system
# (all tools alike; the file is removed, untimed, before each run): rastool
# writes a Sun Raster file to a device through a temporary file whose header
# it sets before it copies it out, so /dev/null would time that copy, not the
# encode. A job's tools and floors
# are timed in alternation (bench/alternate.py: one run of each in turn,
# RUNS rounds after a warm-up, no shell), so that a tool and its peers meet
# the same moments of a shared machine; a tool's time is its median.
#
# Each row gives rastool's time over the fastest peer's and over the job's
# floor (docs/benchmarks.md): rastool's start
# (process, module and kernel library loaded, a 2 x 2 file converted) and the
# least work the job cannot do without, done by bench/floor_work (less its
# run with nothing to do) the job's way, through the substitute kernel and
# with the job's buffers, but without the format's work: for a decode the
# file read through the read buffer, each row copied into the row buffer and
# from there into the output (a run-length file: read whole, the decode
# buffer filled, its literals copied and the rest at the speed of memset,
# the rows copied out of it); for a
# run-length encode the netpbm file read into a fresh picture, the module's
# buffers taken, each row copied into the row buffer and its share of the
# stream from there into the encoded buffer, the stream written; for a plain
# encode its input read as `cat` reads it and the Sun Raster file's bytes
# written. A floor writes where its job's tools do: a decode's to /dev/null,
# which costs next to nothing, an encode's to a new file beside the inputs.
# A floor is timed in the same rounds as its job's tools, and like them it
# is the median of its runs.
# Files live in a scratch folder (tmpfs where there is one), removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
size=${1:-4096}
runs=${2:-7}

bash scripts/install-deps.sh
# floor_work is always this tree's; rastool is this tree's unless RASTOOL
# names another build, e.g. an older one for before-and-after figures.
targets=(floor_work)
[ -z "${RASTOOL:-}" ] && targets+=(rastool sunras hostkernel)
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 --target "${targets[@]}" >/dev/null
floor_work=$PWD/build/linux-i386/bin/floor_work
rastool=$(realpath "${RASTOOL:-build/linux-i386/bin/rastool}")
before=""
[ -n "${BEFORE:-}" ] && before=$(realpath "$BEFORE")
convert=/usr/bin/convert   # ImageMagick's own; /usr/local/bin may hold a stand-in
python=/usr/bin/python3    # Debian's, with python3-pil

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/sunras-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$python" "$repo/bench/make_compare_images.py" "$work" "$size"

# Run-length inputs: ours carry the unencoded size in ras_length; netpbm and
# GraphicsMagick read only ras_length bytes of the stream, so they get a copy
# whose ras_length is the stream's length (rastool ignores the field).
stream_length_copy() {  # IN OUT
  "$python" - "$1" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
maplength = int.from_bytes(data[28:32], "big")
data[16:20] = (len(data) - 32 - maplength).to_bytes(4, "big")
open(sys.argv[2], "wb").write(data)
PY
}

# CASE SOURCE DEPTH NETPBM-FORMAT: one case a line.
cases="bits1 bits.pbm 1 pbm
sixteen4 sixteen.ppm 4 ppm
grey8 grey.pgm 8 pgm
mapped8 mapped.ppm 8 ppm
photo24 photo.ppm 24 ppm
flat24 flat.ppm 24 ppm
photo32 photo.ppm 32 ppm"
if [ -n "${CASES:-}" ]; then  # e.g. CASES="photo24 flat24": those cases only
  cases=$(grep -wE "^(${CASES// /|})" <<< "$cases")
fi

while read -r name source depth format; do
  "$rastool" convert "$source" "$name-plain.ras" --depth "$depth"
  "$rastool" convert "$source" "$name-rle-ours.ras" --depth "$depth" --rle
  stream_length_copy "$name-rle-ours.ras" "$name-rle.ras"
done <<< "$cases"

results=$work/results.tsv
# Where the timed encodes and their floors write (removed before each run).
timed_out=$work/timed-out.ras
floor_out=$work/floor-out.ras
entries=$work/entries.tsv  # the job's commands to time: label, command
notes=$work/notes.tsv      # the job's tools and what their files say
: > "$results"
: > "$entries"
: > "$notes"
floor_entry() {  # LABEL COMMAND
  printf '%s\t%s\n' "$1" "$2" >> "$entries"
}

# The depth and variant of a Sun Raster file, as "8 plain" or "8 rle".
kind_of() {
  "$rastool" info "$1" 2>/dev/null | sed -n 's/.* \([0-9]*\) bits*, \([A-Za-z ]*\), image.*/\1 \2/p' |
    sed 's/ None$/ plain/; s/ Run Length$/ rle/'
}

# JOB TOOL WANT SOURCE COMMAND: COMMAND writes OUT (a word in it, put in place
# by sed). It runs once writing a real file, which is checked: the same pixels
# as SOURCE and, when WANT is set ("8 rle", an encode), that depth and
# variant. Then it is timed writing to /dev/null (a decode) or to a new file
# (an encode); a file of another depth or variant is noted with the time
# ("0.2 writes 24 plain").
measure() {
  local job=$1 tool=$2 want=$3 source=$4 command=$5
  local output=out.pnm target=/dev/null
  [ -n "$want" ] && output=out.ras target=$timed_out
  local checked=${command//OUT/$output} timing=${command//OUT/$target}
  rm -f "$output"
  if ! bash -c "$checked" >/dev/null 2>"$work/err"; then
    # The last line says most (Python's exception, ImageMagick's reason).
    printf '%s\t%s\tfails: %s\n' "$job" "$tool" "$(grep -v '^[[:space:]]*$' "$work/err" | tail -1 | cut -c1-50 | tr '\t|' '  ')" >> "$results"
    return
  fi
  if ! [ -s "$output" ] || ! "$rastool" compare "$source" "$output" >/dev/null 2>&1; then
    printf '%s\t%s\tdiffers\n' "$job" "$tool" >> "$results"
    return
  fi
  local note=""
  if [ -n "$want" ]; then
    local got
    got=$(kind_of "$output")
    [ "$got" != "$want" ] && note=" writes ${got:-another kind}"
  fi
  # Timed later, in alternation with the job's other tools and floors.
  printf '%s\t%s\n' "$tool" "$timing" >> "$entries"
  printf '%s\t%s\n' "$tool" "$note" >> "$notes"
}

# Times the job's entries in alternation (bench/alternate.py) and records
# them: the tools' medians with their notes, the floors ("read", "pass") as
# "median fastest".
time_job() {  # JOB
  local label seconds fastest note
  "$python" "$repo/bench/alternate.py" "$runs" "$entries" --remove "$timed_out" --remove "$floor_out" > "$work/timed"
  while IFS=$'\t' read -r label seconds fastest; do
    case $label in
      read | pass) printf '%s\t%s\t%s %s\n' "$label" "$1" "$seconds" "$fastest" >> "$results" ;;
      *)
        note=$(awk -F'\t' -v tool="$label" '$1 == tool { print $2 }' "$notes")
        printf '%s\t%s\t%s%s\n' "$1" "$label" "$seconds" "$note" >> "$results"
        ;;
    esac
  done < "$work/timed"
  : > "$entries"
  : > "$notes"
}

# PNG: each of five kinds of Sun Raster file (1 bit, 8 bits grey, 8 bits
# with a map, 24 bits photo-like and flat) written as PNG by rastool (at the
# default --jobs, one a processor, and at --jobs 1), by netpbm's `rasttopnm |
# pnmtopng` at its default compression, ImageMagick, GraphicsMagick and
# Pillow. Every tool's file is checked first (rastool compares its pixels
# with the Sun Raster file); the table gives its size and its median time,
# and rastool's ratios to pnmtopng's. Peak memory: rastool and pnmtopng on the
# 24-bit photo, and on one of PNG_LARGE x PNG_LARGE (default 8000; 0: none).
# PNG_ONLY=1 times the PNG jobs alone.
png_kinds="bits1 grey8 mapped8 photo24 flat24"
[ -n "${SUN_ONLY:-}" ] && png_kinds=""
png_results=$work/png.tsv
: > "$png_results"
png_tools() {  # IN: the label and command of each tool, OUT for the file
  printf 'rastool\t%s\n' "'$rastool' convert $1 png:OUT"
  printf 'rastool --jobs 1\t%s\n' "'$rastool' convert --jobs 1 $1 png:OUT"
  printf 'pnmtopng\t%s\n' "bash -c 'rasttopnm $1 2>/dev/null | pnmtopng > OUT'"
  printf 'ImageMagick\t%s\n' "$convert $1 PNG:OUT"
  printf 'GraphicsMagick\t%s\n' "gm convert $1 PNG:OUT"
  printf 'Pillow\t%s\n' "$python -c \"from PIL import Image; Image.open('$1').save('OUT', 'PNG')\""
}
for name in $png_kinds; do
  grep -qw "^$name" <<< "$cases" || continue
  in=$name-plain.ras
  : > "$entries"
  while IFS=$'\t' read -r tool command; do
    out=$work/png-out.png
    rm -f "$out"
    if ! bash -c "${command//OUT/$out}" >/dev/null 2>&1 || ! "$rastool" compare "$in" "$out" >/dev/null 2>&1; then
      printf '%s\t%s\tfails or differs\t\n' "$name" "$tool" >> "$png_results"
      continue
    fi
    printf '%s\t%s\n' "$tool" "${command//OUT/$work/png-timed.png}" >> "$entries"
    printf '%s\t%s\tsize\t%s\n' "$name" "$tool" "$(stat -c %s "$out")" >> "$png_results"
  done < <(png_tools "$in")
  "$python" "$repo/bench/alternate.py" "$runs" "$entries" |
    awk -F'\t' -v job="$name" '{ print job "\t" $1 "\ttime\t" $2 }' >> "$png_results"
  : > "$entries"
done
png_peak_kib() {  # COMMAND...
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
png_memory=$work/png-memory.tsv
: > "$png_memory"
if [ -n "$png_kinds" ] && grep -qw "^photo24" <<< "$cases"; then
  printf '%s\t%s\t%s\n' "$size" "$(png_peak_kib "$rastool" convert photo24-plain.ras png:/dev/null)" \
    "$(rasttopnm photo24-plain.ras 2>/dev/null | png_peak_kib pnmtopng)" >> "$png_memory"
fi
large=${PNG_LARGE:-8000}
if [ "$large" != 0 ] && [ -n "$png_kinds" ]; then
  mkdir -p large
  "$python" "$repo/bench/make_compare_images.py" large "$large" >/dev/null
  "$rastool" convert large/photo.ppm large.ras
  rm -rf large
  printf '%s\t%s\t%s\n' "$large" "$(png_peak_kib "$rastool" convert large.ras png:/dev/null)" \
    "$(rasttopnm large.ras 2>/dev/null | png_peak_kib pnmtopng)" >> "$png_memory"
  rm -f large.ras
fi
[ -n "$png_kinds" ] && echo && echo "PNG from Sun Raster, ${size}x${size}, $(date -u +%F), $(nproc) cores: bytes and median seconds"
[ -n "$png_kinds" ] && "$python" - "$png_results" "$png_memory" <<'PY'
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
tools = ["rastool", "rastool --jobs 1", "pnmtopng", "ImageMagick", "GraphicsMagick", "Pillow"]
labels = {"bits1": "1 bit", "grey8": "8 bits grey", "mapped8": "8 bits, map", "photo24": "24 bits photo",
          "flat24": "24 bits flat"}
got = {}
for job, tool, what, value in rows:
    got.setdefault(job, {}).setdefault(tool, {})[what] = value
print()
print("| picture | " + " | ".join(tools) + " | size / pnmtopng | time / pnmtopng, --jobs 1 | default |")
print("|---|" + "---|" * (len(tools) + 3))
for job, per in got.items():
    cells = []
    for tool in tools:
        v = per.get(tool, {})
        if "size" not in v:
            cells.append("fails or differs" if v else "")
            continue
        t = v.get("time", "")
        cells.append(f"{int(v['size']):,} / {float(t):.3f} s" if t[:1].isdigit() else f"{int(v['size']):,} / {t}")

    def ratio(tool, what):
        try:
            return f"{float(per[tool][what]) / float(per['pnmtopng'][what]):.2f}"
        except (KeyError, ValueError, ZeroDivisionError):
            return ""
    print(f"| {labels.get(job, job)} | " + " | ".join(cells) +
          f" | {ratio('rastool', 'size')} | {ratio('rastool --jobs 1', 'time')} | {ratio('rastool', 'time')} |")
print()
print("Peak resident memory, Sun Raster photo to PNG, MiB:")
print()
print("| picture | rastool | pnmtopng |")
print("|---|---|---|")
for line in open(sys.argv[2]):
    side, ours, theirs = line.split()
    print(f"| {side} x {side} | {int(ours) / 1024:.1f} | {int(theirs) / 1024:.1f} |")
PY
[ -n "${PNG_ONLY:-}" ] && exit 0

# The floors: rastool's start, the read of each input, and what floor_work
# does with the memory of each job (each less its run with nothing to do).
"$python" -c 'open("tiny.ppm", "wb").write(b"P6\n2 2\n255\n" + bytes(12))'
"$rastool" convert tiny.ppm tiny.ras
: > empty
floor_entry start "'$rastool' convert tiny.ras ppm:/dev/null"
floor_entry cat "cat empty"
floor_entry floor_work "'$floor_work'"
# Quick runs: three times as many rounds.
"$python" "$repo/bench/alternate.py" $((runs * 3)) "$entries" | awk -F'\t' '{ print "floor\t" $1 "\t" $2 " " $3 }' >> "$results"
: > "$entries"

# floor_work's arguments, from a Sun Raster file's header. load: the
# file's padded row length and height, for a run-length file --decoded and
# the least count of literals its stream can hold.
# save (run-length): the row length of the picture the module takes its rows
# from (rastool's layout: 1-bit rows for PBM, 8-bit indices at 8 bits or
# less, else 24-bit rows; rows padded to even), the file's padded row length
# and height, and the stream's length in our file.
blocks_of() {  # load|save RAS SOURCE DEPTH
  "$python" - "$@" <<'PY'
import sys
direction, ras, source, depth = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
header = open(ras, "rb").read(32)
_, width, height, file_depth, _, ras_type, _, map_length = (int.from_bytes(header[i:i + 4], "big") for i in range(0, 32, 4))
padded = lambda bits: (width * bits + 15) // 16 * 2
if direction == "load":
    if ras_type != 2:
        print(padded(file_depth), height)
    else:
        # Each run token holds an 0x80 and takes 3 bytes, an escaped 0x80 2
        # bytes for 1 literal: so the stream holds at least this many
        # literals, which a decoder copies rather than fills.
        stream = open(ras, "rb").read()[32 + map_length:]
        print(padded(file_depth), height, "--decoded", max(0, len(stream) - 3 * stream.count(0x80)))
else:
    bits = 1 if source.endswith(".pbm") else 8 if depth <= 8 else 24
    stream = len(open(ras, "rb").read()) - 32 - map_length
    print(padded(bits), padded(file_depth), height, stream)
PY
}

while read -r name source depth format; do
  for variant in plain rle; do
    in=$name-$variant.ras
    job="$name $variant decode"
    # Pillow gives an indexed file its map's colours only in the mode asked.
    case $format in pbm) mode=1 ;; pgm) mode=L ;; *) mode=RGB ;; esac
    floor_entry read "cat $in"
    floor_entry pass "'$floor_work' --load $in $(blocks_of load "$in" "$source" "$depth")"
    measure "$job" rastool "" "$source" "'$rastool' convert $in $format:OUT"
    [ -n "$before" ] && measure "$job" before "" "$source" "'$before' convert $in $format:OUT"
    measure "$job" netpbm "" "$source" "rasttopnm $in > OUT"
    measure "$job" Pillow "" "$source" \
      "$python -c \"from PIL import Image; Image.open('$in').convert('$mode').save('OUT', 'PPM')\""
    measure "$job" GraphicsMagick "" "$source" "gm convert $in ${format^^}:OUT"
    # ImageMagick (a 16-bit build) writes 16-bit samples unless told otherwise.
    measure "$job" ImageMagick "" "$source" "$convert $in -depth 8 ${format^^}:OUT"
    time_job "$job"

    job="$name $variant encode"
    want="$depth $variant"
    rle=""
    [ "$variant" = rle ] && rle="--rle"
    floor_entry read "cat $source"
    if [ "$variant" = rle ]; then
      blocks=$(blocks_of save "$name-rle-ours.ras" "$source" "$depth")
      floor_entry pass "'$floor_work' --save $source $blocks $floor_out"
    else
      floor_entry pass "'$floor_work' --write $source $floor_out $(stat -c %s "$name-plain.ras")"
    fi
    measure "$job" rastool "$want" "$source" "'$rastool' convert $source ras:OUT --depth $depth $rle"
    [ -n "$before" ] && measure "$job" before "$want" "$source" "'$before' convert $source ras:OUT --depth $depth $rle"
    if [ "$variant" = rle ]; then
      measure "$job" netpbm "$want" "$source" "pnmtorast -rle $source > OUT"
      measure "$job" GraphicsMagick "$want" "$source" "gm convert $source -compress RLE SUN:OUT"
      measure "$job" ImageMagick "$want" "$source" "$convert $source -compress RLE SUN:OUT"
    else
      measure "$job" netpbm "$want" "$source" "pnmtorast -standard $source > OUT"
      measure "$job" GraphicsMagick "$want" "$source" "gm convert $source SUN:OUT"
      measure "$job" ImageMagick "$want" "$source" "$convert $source SUN:OUT"
    fi
    time_job "$job"
  done
done <<< "$cases"

# Peak resident memory of rastool (GNU time's maximum resident set size).
peak_mib() {  # ARGUMENTS...
  /usr/bin/time -f %M "$rastool" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'
}
memory=$work/memory.tsv
: > "$memory"
while read -r name source depth format; do
  for variant in plain rle; do
    rle=""
    [ "$variant" = rle ] && rle="--rle"
    printf '%s %s\t%s\t%s\n' "$name" "$variant" "$(peak_mib convert "$name-$variant.ras" "$format:/dev/null")" \
      "$(peak_mib convert "$source" "$timed_out" --depth "$depth" $rle)" >> "$memory"
    rm -f "$timed_out"
  done
done <<< "$cases"

echo
echo "Sun Raster, ${size}x${size} (1 bit $((size - 11)) wide, 4 bits $((size - 3))), $(date -u +%F), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
"$python" - "$results" <<'PY'
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
# Floors: (median, fastest run) in seconds.
floors = {tool: tuple(map(float, v.split())) for job, tool, v in rows if job == "floor"}
reads = {tool: tuple(map(float, v.split())) for job, tool, v in rows if job == "read"}
passes = {tool: tuple(map(float, v.split())) for job, tool, v in rows if job == "pass"}
results, jobs = {}, []
for job, tool, value in rows:
    if job in ("floor", "read", "pass"):
        continue
    if job not in results:
        results[job] = {}
        jobs.append(job)
    results[job][tool] = value

peers = ["netpbm", "Pillow", "GraphicsMagick", "ImageMagick"]
labels = {"bits1": "1 bit", "sixteen4": "4 bits", "grey8": "8 bits grey", "mapped8": "8 bits, map",
          "photo24": "24 bits photo", "flat24": "24 bits flat", "photo32": "32 bits photo"}
start = floors["start"]
print(f"rastool's start (a 2 x 2 file converted): {start[0] * 1000:.1f} ms; "
      f"floor_work doing nothing: {floors['floor_work'][0] * 1000:.1f} ms (medians)")
print()
# The build named by BEFORE, timed in the same rounds: a column of its own,
# its time and its ratio to the same fastest peer.
with_before = any("before" in got for got in results.values())
before_head = "before s (/ fastest) | " if with_before else ""
print("| job | rastool s | " + before_head + " | ".join(peers) + " | rastool / fastest peer | floor s | rastool / floor | floor made of |")
print("|---|---|" + ("---|" if with_before else "") + "---|" * len(peers) + "---|---|---|---|")


def is_time(v):
    return v[:1].isdigit()


def cell(v):
    if not is_time(v):
        return v
    seconds, _, note = v.partition(" ")
    return f"{float(seconds):.3f}" + (f" ({note})" if note else "")


for job in jobs:
    name, variant, direction = job.split()
    got = results[job]
    ours = got.get("rastool", "missing")
    cells, same_job, other_job = [], [], []
    for peer in peers:
        v = got.get(peer, "")
        if not v and peer == "Pillow":
            v = "cannot write Sun Raster"
        cells.append(cell(v))
        if is_time(v):
            seconds, _, note = v.partition(" ")
            (other_job if note else same_job).append((float(seconds), peer, note))
    label = f"{labels[name]} {variant} {'-> netpbm' if direction == 'decode' else '<- netpbm'}"

    # The job's floor: rastool's start and the work the job cannot skip,
    # each less its run with nothing to do, the median (m = 0) and the
    # fastest runs (m = 1) apart.
    def floor_of(m):
        read = max(0.0, reads[job][m] - floors["cat"][m])
        work = max(0.0, passes[job][m] - floors["floor_work"][m])
        return start[m] + work, work, read

    floor, work, read = floor_of(0)
    what = {"plain decode": "read, row copies, output",
            "rle decode": "read, decode buffer filled, row copies, output",
            "plain encode": "read, file written",
            "rle encode": "read into the picture, row copies, stream written"}[f"{variant} {direction}"]
    parts = f"start {start[0] * 1000:.0f} ms + {what} {work * 1000:.0f} ms (the read alone {read * 1000:.0f} ms)"
    # A peer that writes another depth or variant stands in when none does
    # the job itself; the row says so.
    against = same_job or other_job
    before_cell = ""
    if with_before:
        v = got.get("before", "missing")
        before_cell = cell(v)
        if is_time(v) and " " not in v:
            before_cell += f" ({float(v) / floor:.2f} of the floor)"
        before_cell += " | "
    row = f"| {label} | {cell(ours)} | {before_cell}" + " | ".join(cells)
    if not is_time(ours) or " " in ours:
        print(row + f" | | {floor:.3f} | rastool {ours} | {parts} |")
        continue
    ours = float(ours)
    if against:
        fastest, who, note = min(against)
        peer_cell = f"{ours / fastest:.2f} ({who}{', ' + note if note else ''})"
    else:
        peer_cell = f"no peer {'reads' if direction == 'decode' else 'writes'} these files"
    print(row + f" | {peer_cell} | {floor:.3f} | {ours / floor:.2f} | {parts} |")
PY

echo
echo "Peak resident memory of rastool, MiB (input file and picture sizes as above):"
echo
echo "| job | decode to netpbm | encode from netpbm |"
echo "|---|---|---|"
while IFS=$'\t' read -r job decode encode; do
  echo "| $job | $decode | $encode |"
done < "$memory"
