#!/usr/bin/env bash
# From the program's start to the first picture of the page with its library, in the real
# window under Xvfb, from a fresh home with a library of 100 songs: the X screen is filmed
# (ffmpeg's x11grab, 25 frames a second, wall-clock stamps) and the first paint is the first
# frame whose library column already shows what the settled page shows there. Also when the
# page asked for the library (its "command list_songs" log line). Five runs; "-" for a run whose
# library was not shown within 20 s.
#   first_paint.sh [release build folder]
set -euo pipefail
build=$(realpath "${1:-build/release}")
runs=5
seconds=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run in a fresh home: prints "<first paint s> <library asked s>".
run_once() {
  local home="$work/home$1"
  mkdir -p "$home/Kivo" "$home/.runtime" "$home/.cache"
  chmod 700 "$home/.runtime"
  "$build/bench/window/kivo_fill_library" "$home/Kivo/library.db" 100
  HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/.runtime" GSETTINGS_BACKEND=memory \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
      program=$1 home=$2 seconds=$3
      # The library column of the window (1100×750 at the screen corner without a window manager).
      ffmpeg -hide_banner -nostdin -loglevel info -f x11grab -draw_mouse 0 -framerate 25 -video_size 1280x900 \
        -i "$DISPLAY" -copyts -vf crop=240:560:10:150,showinfo -f null - 2>"$home/frames.txt" &
      grab=$!
      until grep -qs " n: *0 " "$home/frames.txt"; do sleep 0.05; done
      date +%s%N >"$home/start"
      "$program" >"$home/kivo.log" 2>&1 &
      kivo=$!
      sleep "$seconds"
      kill "$kivo" 2>/dev/null || true
      kill -INT "$grab"
      wait' first_paint "$build/app/kivo" "$home" "$seconds"
  local start_us=$(($(cat "$home/start") / 1000))
  local asked
  asked=$(sed -n 's/^\([0-9T:.-]*\)Z .*command list_songs.*/\1/p' "$home/kivo.log" | head -1)
  asked=$(date -u -d "$asked" +%s%6N 2>/dev/null || echo 0)
  # Frames as "<stamp> <checksum> <spread of the first plane>"; a column of one colour is no library.
  sed -n 's/.* pts:\([0-9]*\) .* checksum:\([0-9A-F]*\) .* stdev:\[\([0-9.]*\).*/\1 \2 \3/p' "$home/frames.txt" |
    awk -v start="$start_us" -v asked="$asked" '
      { t[NR] = ($1 - start) / 1e6; c[NR] = $2; shown[NR] = $3 > 5 }
      END {
        for (i = NR; i > 0 && t[i] >= t[NR] - 2; i--) if (shown[i]) settled[c[i]] = 1
        for (i = 1; i <= NR; i++) if (t[i] > 0 && (c[i] in settled)) break
        printf "%s %s\n", (i <= NR ? sprintf("%.2f", t[i]) : "-"), (asked > 0 ? sprintf("%.2f", (asked - start) / 1e6) : "-")
      }'
}

echo "first paint of the page with 100 songs, real window under Xvfb, load average $(cut -d' ' -f1-3 /proc/loadavg)"
results=()
for run in $(seq "$runs"); do
  read -r paint asked < <(run_once "$run")
  echo "run $run: library asked for at $asked s, first paint at $paint s"
  results+=("$paint")
done
printf '%s\n' "${results[@]}" | sed 's/^-$/inf/' | sort -g | awk '{ v[NR] = $1 } END { printf "median first paint: %.2f s\n", v[int((NR + 1) / 2)] }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
