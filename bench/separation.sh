#!/usr/bin/env bash
# Vocal and instrumental stems of the default separators on generated mixes (bench/separation/).
set -euo pipefail
/usr/bin/python3 "$(dirname "$0")/separation/measure.py" "$1"
