#!/usr/bin/env bash
# Beats, tempo, chords and key of the bundled models on generated songs (bench/music/).
set -euo pipefail
/usr/bin/python3 "$(dirname "$0")/music/measure.py" "$1"
