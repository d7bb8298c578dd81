#!/bin/sh
# Starts the program under Xvfb with a fresh home folder and has its page import a generated
# song of <bars> bars (2 s each); see import_check.cpp. Prints the pipeline's own stage times
# from the log after the check.
#   run_import.sh <kivo_import_check> <bars>
set -eu
program=$1
bars=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
unset KIVO_MODELS_DIR
mkdir -p "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory KIVO_LOG=info \
  xvfb-run -a -s "-screen 0 1280x900x24" "$program" "$bars"
grep -E 'pipeline: stage complete|pipeline: stage timings|kivo_app::import' "$home/Kivo/logs/kivo.log" | cut -c1-220
