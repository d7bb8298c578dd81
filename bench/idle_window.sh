#!/usr/bin/env bash
# The real window at rest under Xvfb, drawn on the path the program chooses for the machine (without
# GPU compositing where it finds no GPU, see bench/first_paint.sh), with a library of 100
# songs: the CPU the program and its web processes use over 30 s once the page has settled,
# from /proc/<pid>/stat.   idle_window.sh [release build folder]
set -euo pipefail
build=$(realpath "${1:-build/release}")
seconds=30
home=$(mktemp -d)
kivo=""
# The program first (xvfb-run then stops its X server), by the ids this script started.
stop() {
  [ -n "$kivo" ] && kill "$kivo" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap stop EXIT
mkdir -p "$home/Kivo" "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
"$build/bench/window/kivo_fill_library" "$home/Kivo/library.db" 100

HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" GSETTINGS_BACKEND=memory \
  xvfb-run -a -s "-screen 0 1280x900x24" "$build/app/kivo" >"$home/kivo.log" 2>&1 &
launcher=$!

# The program and every process under it (the web and network processes).
descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}
# Clock ticks of user and system time of the given processes, summed.
ticks() {
  local pid total=0
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    read -r -a fields < <(sed 's/.*) //' "/proc/$pid/stat")
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

for _ in $(seq 100); do
  kivo=$(pgrep -f -n "^$build/app/kivo" || true)
  kill -0 "$launcher" 2>/dev/null || break
  [ -n "$kivo" ] && break
  sleep 0.2
done
[ -n "$kivo" ] || { echo "the program did not start"; cat "$home/kivo.log"; exit 1; }
# Time for the first paint and the library's reply.
sleep 15
processes=("$kivo" $(descendants "$kivo"))
hz=$(getconf CLK_TCK)
before=$(ticks "${processes[@]}")
sleep "$seconds"
after=$(ticks "${processes[@]}")
echo "window at rest (100 songs, under Xvfb$(grep -q "no GPU" "$home/kivo.log" && echo ", without GPU compositing")), ${#processes[@]} processes, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "CPU over %d s: %.1f %% of one core\n", s, 100 * t / hz / s }'
