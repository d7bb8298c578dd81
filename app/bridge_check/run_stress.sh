#!/bin/sh
# Runs the stress check (stress_check.cpp) under Xvfb with a window manager (openbox, which
# gives the open-file dialog the focus as a desktop does), from a fresh home folder holding the
# folder "Mes chansons préférées" with three short songs. Passes when the check says so, the
# program ends with the code its error dialog gives (1), and the sanitizers said nothing.
#   run_stress.sh <kivo_stress_check> <rounds> <invokes per round> <10 MB invokes per round>
set -eu
program=$(realpath "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
unset KIVO_MODELS_DIR
folder="$home/Mes chansons préférées"
mkdir -p "$folder"
sox -n -r 44100 -c 2 -b 16 "$folder/Été à Málaga – démo 1.wav" synth 6 pluck C3 synth 6 sine amod 2 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$folder/Nuit à Málaga – démo 2.wav" synth 6 pluck E3 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$folder/Soirée à Málaga – démo 3.wav" synth 6 pluck G3 vol 0.5

cat >"$home/session.sh" <<SESSION
#!/bin/sh
"$program" "$folder" "$2" "$3" "$4" >"$home/output.txt" 2>&1
echo \$? >"$home/code"
openbox --exit
SESSION

HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory KIVO_LOG=info \
  xvfb-run -a -s "-screen 0 1280x900x24" openbox --sm-disable --startup "sh $home/session.sh" >/dev/null 2>&1

code=$(cat "$home/code" 2>/dev/null || echo none)
cat "$home/output.txt"
grep -E 'web-process-terminated' "$home/Kivo/logs/kivo.log" | cut -c1-200 || true
status=0
if [ "$code" != 1 ]; then echo "exit code $code (expected 1, from the error dialog)"; status=1; fi
if ! grep -q 'stress check passed' "$home/output.txt"; then status=1; fi
if grep -q 'Sanitizer' "$home/output.txt"; then echo "the sanitizers reported"; status=1; fi
if [ "$(grep -c 'web-process-terminated' "$home/Kivo/logs/kivo.log")" != 2 ]; then
  echo "expected two web-process-terminated lines in the log"; status=1
fi
exit $status
