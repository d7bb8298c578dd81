#!/bin/sh
# Runs the window check (window_check.cpp) three times under Xvfb with a window manager
# (openbox, which maximizes and iconifies windows as a desktop does): once through the title
# bar's buttons, once closed as the window manager closes it, once started a second time.
#   run_window.sh <kivo_window_check>
set -eu
program=$(realpath "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.runtime" "$home/.cache"
chmod 700 "$home/.runtime"
unset KIVO_MODELS_DIR

# Openbox starts the session once it manages windows; the session ends it.
cat >"$home/session.sh" <<SESSION
#!/bin/sh
for mode in buttons manager second; do
  "$program" \$mode >"$home/\$mode.txt" 2>&1
  echo \$? >"$home/\$mode.code"
done
openbox --exit
SESSION

HOME=$home XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/.runtime" MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory KIVO_LOG=info \
  xvfb-run -a -s "-screen 0 1280x900x24" openbox --sm-disable --startup "sh $home/session.sh" >/dev/null 2>&1

status=0
for mode in buttons manager second; do
  echo "--- $mode"
  code=$(cat "$home/$mode.code" 2>/dev/null || echo none)
  grep "window check" "$home/$mode.txt" || true
  if [ "$code" != 0 ] || ! grep -q 'window check passed' "$home/$mode.txt"; then
    echo "exit code $code"
    cat "$home/$mode.txt"
    status=1
  fi
done
exit $status
