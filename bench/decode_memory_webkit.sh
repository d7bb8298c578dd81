#!/usr/bin/env bash
# The memory a 10-minute song's stems take in WebKitGTK's web process: the same page and stems
# as frontend/bench/decode-memory.mjs (Chromium), opened in a WebKitGTK view under Xvfb
# (bench/webkit/page_memory.py). Reports the web process's resident memory before the load, at
# its peak during it and after it, from /proc.   decode_memory_webkit.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$here/../frontend"
node --input-type=module -e "
  import { buildPage } from './tests/browser/built-page.mjs';
  await buildPage('bench/decode-memory/index.html', process.argv[1]);" "$out"
mkdir -p "$out/stems"
sox -n -r 44100 -c 2 -b 16 "$out/stems/vocals.flac" synth 600 sine 220-880 tremolo 3 80 &
sox -n -r 44100 -c 2 -b 16 "$out/stems/instrumental.flac" synth 600 pinknoise vol 0.3
wait
report=$(xvfb-run -a -s "-screen 0 800x600x24" /usr/bin/python3 "$here/webkit/page_memory.py" "$out" \
  bench/decode-memory/index.html "return await window.loadStems('/stems/vocals.flac', '/stems/instrumental.flac');" \
  2>/dev/null)
echo "loading a 10-minute song's two stereo stems in WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), load average $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 -c "
import json, sys
r = json.loads(sys.argv[1])
if 'error' in r: sys.exit('failed: ' + r['error'])
b, a, seconds = r['before']['rss'], r['after'], r['answer']['loadSeconds']
print(f'  load (fetch, decode, envelopes)   {seconds:6.2f} s')
print(f'  longest main-thread stretch       {r[\"answer\"][\"longestBusyMs\"]:6.0f} ms')
print(f'  web process resident before       {b:6d} MiB')
print(f'  web process peak during the load  {a[\"peak\"]:6d} MiB  (+{a[\"peak\"] - b} MiB)')
print(f'  web process resident, loaded      {a[\"rss\"]:6d} MiB  (+{a[\"rss\"] - b} MiB)')
" "$report"
