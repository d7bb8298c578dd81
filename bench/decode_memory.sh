#!/usr/bin/env bash
# The memory a 10-minute song's stems take in the page, measured in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
exec node bench/decode-memory.mjs
