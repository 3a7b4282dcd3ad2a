#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR/tests/fuzz for SECONDS each, all at once, each from a copy of its
# seed corpus tests/fuzz/corpus/<name>/ under BUILD_DIR/fuzz-run/ (new inputs and crash files go there,
# never into the repository). Prints a line per target; fails when a target crashes, leaks, hangs or
# has no seed corpus.
# Usage: bash tools/run_fuzzers.sh [BUILD_DIR [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-fuzz}
seconds=${2:-30}
corpus_root=tests/fuzz/corpus
run_root=$build_dir/fuzz-run

mapfile -t targets < <(find "$build_dir/tests/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x 2>/dev/null | sort)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $build_dir/tests/fuzz (make fuzz builds them)" >&2
  exit 2
fi

# Source lines in the reports: the sanitizers of clang 16 do not find llvm-symbolizer on their own here.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && symbolizer=$(command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$(readlink -f "$symbolizer")
fi

rm -rf "$run_root"
mkdir -p "$run_root"
declare -A pids
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  seed=$corpus_root/$name
  if ! compgen -G "$seed/*" >/dev/null; then
    echo "$name: no seed corpus in $seed/" >&2
    failed=1
    continue
  fi
  work=$run_root/$name
  mkdir -p "$work/corpus" "$work/crashes"
  cp "$seed"/* "$work/corpus/"
  # A single input that takes 10 s is a hang; the outer limit only stops a fuzzer that does not stop.
  timeout --kill-after=10 $((seconds + 120)) "$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1 &
  pids[$name]=$!
done

for name in $(printf '%s\n' "${!pids[@]}" | sort); do
  work=$run_root/$name
  status=0
  wait "${pids[$name]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  seeds=$(find "$corpus_root/$name" -type f | wc -l)
  units=$(find "$work/corpus" -type f | wc -l)
  if ((status == 0)); then
    echo "$name: ${runs:-?} runs in ${seconds} s, corpus $seeds -> $units inputs, no finding"
    continue
  fi
  failed=1
  finding=$(grep -m1 -oE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer): .*' "$work/log" |
    cut -c 1-100 || true)
  artifact=$(find "$work/crashes" -type f | head -n 1)
  echo "$name: FAILED (exit $status): ${finding:-see the log}${artifact:+; input $artifact}; log $work/log"
  sed -nE '/^==[0-9]+== ?ERROR/,/^SUMMARY/p' "$work/log" | head -n 40 >&2
done
exit $failed
