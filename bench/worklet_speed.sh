#!/usr/bin/env bash
# The time-stretch worklet's real-time factor, rendered in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
exec node bench/worklet-speed.mjs
