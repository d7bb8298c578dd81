#!/bin/sh
# Starts the program under Xvfb with a fresh home folder and a damaged model archive beside it;
# see fatal_dialog_check.cpp. The program must show the error dialog, keep its page running,
# and end with exit code 1 once the dialog is answered.
#   run_fatal_dialog.sh <kivo_fatal_dialog_check> <picture.png>
set -eu
program=$1
picture=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'not the archive this build packed' >"$(dirname "$program")/models.dat"
: >"$(dirname "$program")/models.dat.sha256"
mkdir -p "$home/.runtime" "$home/.cache" "$(dirname "$picture")"
chmod 700 "$home/.runtime"
unset KIVO_MODELS_DIR

set +e
HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory KIVO_LOG=info \
  xvfb-run -a -s "-screen 0 1280x900x24" "$program" "$picture" >"$home/output.txt" 2>&1
code=$?
set -e
cat "$home/output.txt"
test "$code" -eq 1
grep -q 'fatal dialog as expected' "$home/output.txt"
grep -q 'ERROR kivo_app::bundled_models: bundled models SHA mismatch' "$home/Kivo/logs/kivo.log"
grep -q 'ERROR kivo_app: bundled-models setup failed; refusing to launch' "$home/Kivo/logs/kivo.log"
