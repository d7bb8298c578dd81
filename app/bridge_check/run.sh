#!/bin/sh
# Starts the program under Xvfb with a fresh home folder holding a song cache, a link that
# points out of the cache to the library file (which the program fills before it starts), and
# the page that renders through the time-stretch worklet offline (built from frontend/); see
# bridge_check.cpp. The first start unpacks the model archive built beside the program, the
# second only checks it.
#   run.sh <kivo_bridge_check> <picture.png> <version>
set -eu
program=$1
picture=$2
version=$3
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
unset KIVO_MODELS_DIR
song="$home/Kivo/cache/0123abcd"
mkdir -p "$song" "$(dirname "$picture")" "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
awk 'BEGIN { for (i = 0; i < 4096; i++) printf "%c", 65 + i % 26 }' >"$song/vocals.flac"
ln -s "$home/Kivo/library.db" "$song/escape.flac"
(cd "$(dirname "$0")/../../frontend" && node tests/browser/build-offline-render.mjs "$home/Kivo/cache/offline-render")

start() {
  HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/.runtime" MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory KIVO_LOG=info \
    xvfb-run -a -s "-screen 0 1280x900x24" "$program" "$@"
}

# Twice: the page writes its view setting at start ("timeline" on a first run), and the
# second run finds what the first left in local storage.
log="$home/Kivo/logs/kivo.log"
start "$picture" timeline
grep -q "Kivo starting version=\"$version\"" "$log"
grep -q 'extracted bundled models' "$log"
grep -q "using bundled ONNX models path=\"$home/Kivo/models\"" "$log"
# The page's line, with its line break kept inside the one log line.
grep -q ' WARN frontend: two\\nlines origin="bridge_check"$' "$log"
grep -q ' INFO kivo_app::library: command list_songs$' "$log"
start "${picture%.png}-second-run.png" grid
test "$(grep -c 'Kivo starting' "$log")" -eq 1
test "$(grep -c 'extracted bundled models' "$log")" -eq 0
grep -q 'using bundled ONNX models' "$log"
