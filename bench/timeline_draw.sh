#!/usr/bin/env bash
# The chord timeline's time per frame, drawn in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
exec node bench/timeline-draw.mjs
