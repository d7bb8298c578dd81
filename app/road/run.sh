#!/bin/sh
# The road of a user through the real program (road.mjs), under Xvfb with a window manager
# (openbox), from an empty home folder and an environment that holds nothing of the user's:
# the program unpacks its bundled models there as on a first start.
#   run.sh <kivo> <pictures folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
pictures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/song" "$work/runtime" "$pictures"
chmod 700 "$work/runtime"
rm -f "$pictures"/road-*.png
/usr/bin/python3 "$here/make_song.py" "$work/song/Road Song.wav" "$work/song/chords.json"
# A second, short song: the transposition is kept per song.
sox -n -r 44100 -c 2 -b 16 "$work/song/Second Song.wav" synth 12 pluck A2 synth 12 sine amod 2 vol 0.5

# Only what a desktop session gives every program, the sanitizers' options, and the switch
# that lets the driver reach the window.
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" KIVO_AUTOMATION=1 GSETTINGS_BACKEND=memory \
  xvfb-run -a -s "-screen 0 1600x1000x24" sh -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    status=0
    node "$1/road.mjs" "$2" "$3/song/Road Song.wav" "$3/song/Second Song.wav" "$3/song/chords.json" "$4" || status=$?
    kill $wm 2>/dev/null || true
    exit $status' road "$here" "$program" "$work" "$pictures"
