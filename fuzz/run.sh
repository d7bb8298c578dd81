#!/usr/bin/env bash
# Fuzzes every harness of a KIVO_FUZZ build with AFL++ for a set time, a few at once, then
# replays what each found through its replay build (AddressSanitizer with leak checks) and
# reports executions, crashes, hangs and leaks. Exits non-zero when anything went wrong.
#   fuzz/run.sh <build dir> <seconds per target> <targets at once> [target ...]
set -uo pipefail
build=${1:?build dir}
seconds=${2:?seconds}
jobs=${3:-3}
shift 3 || true
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
((${#targets[@]})) || targets=(decode beat_chroma analysis_document library_open asset_scope)
timeout_ms=${FUZZ_TIMEOUT_MS:-2000}
work=$build/fuzz/runs
mkdir -p "$work"
bash "$here/make_seeds.sh" "$work/seeds" || exit 1

fuzz_one() {
  local t=$1 dir=$work/$1
  shopt -s nullglob
  rm -rf "$dir" && mkdir -p "$dir/in"
  cp "$work/seeds/$t"/* "$dir/in/"
  [ -d "$here/corpus/$t" ] && cp "$here/corpus/$t"/* "$dir/in/"
  # Each target keeps its scratch files in a folder of its own, in memory where possible (the
  # library's commits sync to disk), removed afterwards.
  local scratch
  scratch=$(mktemp -d /dev/shm/kivo-fuzz-"$t".XXXXXX 2>/dev/null || mktemp -d "$dir/tmp.XXXXXX")
  TMPDIR=$scratch AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
    ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1 \
    afl-fuzz -i "$dir/in" -o "$dir/out" -V "$seconds" -t "$timeout_ms" -- "$build/fuzz/afl_$t" \
    >"$dir/afl.log" 2>&1
  local found=("$dir/out/default/queue"/id:* "$dir/out/default/crashes"/id:* "$dir/out/default/hangs"/id:*)
  local leaks=ok
  TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$build/fuzz/fuzz_$t" "${found[@]}" \
    >"$dir/replay.log" 2>&1 || leaks=FAILED
  rm -rf "$scratch"
  local stats=$dir/out/default/fuzzer_stats
  local execs crashes hangs
  execs=$(awk -F' *: *' '$1=="execs_done"{print $2}' "$stats" 2>/dev/null)
  crashes=$(find "$dir/out/default/crashes" -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$dir/out/default/hangs" -name 'id:*' 2>/dev/null | wc -l)
  echo "$t: executions ${execs:-0}, crashes $crashes, hangs $hangs, replay with leak checks $leaks" \
    | tee "$dir/summary"
}
export -f fuzz_one
export build seconds work here timeout_ms

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'
! grep -qE 'executions 0,|crashes [1-9]|hangs [1-9]|FAILED' "$work"/*/summary
