#!/usr/bin/env bash
# The chord timeline's time per frame in the program's own window (WebKitGTK, drawn on the path
# the program chooses for this machine), under Xvfb from a fresh home: the same drawing and
# cases as bench/timeline_draw.sh measures in Chromium.   timeline_window.sh [release build folder]
set -euo pipefail
build=$(realpath "${1:-build/release}")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
(cd "$(dirname "$0")/../frontend" && node bench/timeline-script.mjs "$home/draw.js")

echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" GSETTINGS_BACKEND=memory \
  xvfb-run -a -s "-screen 0 1280x900x24" "$build/bench/window/kivo_timeline_window" "$home/draw.js" >"$home/out.txt" 2>&1 ||
  { cat "$home/out.txt"; exit 1; }
grep -A5 '^timeline frame' "$home/out.txt"
grep -q 'no GPU' "$home/out.txt" && echo "(drawn without GPU compositing: the program found no GPU)" || true
