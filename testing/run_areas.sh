#!/usr/bin/env bash
# Runs the C++ tests one area (CTest label) at a time, in the order the libraries build on
# each other: one short line per area, and the full output of every test that fails. Ends
# with "<n> passed, <m> failed"; the exit code is 0 only when nothing failed.
#   run_areas.sh <build folder> <parallel jobs>
set -uo pipefail
build=$1
jobs=$2
order=(log text theory analysis db core app shell)

labels=$(ctest --test-dir "$build" --print-labels | sed -n 's/^  //p')
areas=()
for area in "${order[@]}"; do grep -qx "$area" <<<"$labels" && areas+=("$area"); done
for area in $labels; do [[ " ${order[*]} " == *" $area "* ]] || areas+=("$area"); done

output=$(mktemp)
trap 'rm -f "$output"' EXIT
passed=0
failed=0
done_areas=()
for area in "${areas[@]}"; do
  # A test in two areas runs in the first of them only.
  exclude=()
  if ((${#done_areas[@]})); then exclude=(-LE "^($(IFS='|'; echo "${done_areas[*]}"))\$"); fi
  ctest --test-dir "$build" -L "^$area\$" "${exclude[@]}" -j "$jobs" --output-on-failure >"$output" 2>&1
  done_areas+=("$area")
  summary=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$output" | tail -1)
  if [ -z "$summary" ]; then
    grep -q 'No tests were found' "$output" && continue
    cat "$output"
    echo "$area: ctest did not finish"
    failed=$((failed + 1))
    continue
  fi
  read -r area_failed _ _ _ _ area_total <<<"$summary"
  passed=$((passed + area_total - area_failed))
  failed=$((failed + area_failed))
  if ((area_failed)); then
    # Everything but the lines of the tests that passed: the failures' output and the list.
    grep -vE '^ +Start +[0-9]+: |Test +#[0-9]+: .* +Passed +[0-9.]+ sec$|^Internal ctest changing' "$output"
    printf '%-9s %d of %d failed\n' "$area" "$area_failed" "$area_total"
  else
    printf '%-9s %d passed\n' "$area" "$area_total"
  fi
  # What a passing test left out and why ("<test>: <part>: skipped: <reason>").
  grep -h ': skipped: ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/          /' || true
done
echo "$passed passed, $failed failed"
((failed == 0))
