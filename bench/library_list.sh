#!/usr/bin/env bash
# How soon a library of 100 to 10,000 songs is listed and scrolled in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
exec node bench/library-list.mjs
