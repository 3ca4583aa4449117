#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60), one after another, from its seed corpus (written at
# build time) and the corpus kept from earlier runs. Prints per target its executions, coverage
# (cov: and ft: of the last report) and findings; a finding (crash, sanitizer report, leak,
# timeout, out-of-memory) is saved under $FUZZ_BUILD_DIR/findings/<target>/ and makes the
# script fail.
#
#   ./scripts/fuzz.sh [SECONDS] [TARGET...]   FUZZ_BUILD_DIR (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(tiff jpeg xmp iptc psir cr2 cr2_lossless request_body gpx); fi

./scripts/install-deps.sh
build=${FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The dictionary of a target, when there is one.
dictionary() {
  case $1 in
    cr2) echo fuzz/tiff.dict ;;
    *) if [ -f "fuzz/$1.dict" ]; then echo "fuzz/$1.dict"; fi ;;
  esac
}

failed=()
printf '%-14s %12s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for t in "${targets[@]}"; do
  binary=$build/fuzz/fuzz_$t
  if [ ! -x "$binary" ]; then
    echo "no fuzz target named $t" >&2
    exit 2
  fi
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/logs/$t.log
  mkdir -p "$corpus" "$findings" "$build/logs"
  before=$(find "$findings" -type f | wc -l)
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
        -print_final_stats=1 -artifact_prefix="$findings/")
  dict=$(dictionary "$t")
  if [ -n "$dict" ]; then args+=(-dict="$dict"); fi
  status=0
  "$binary" "${args[@]}" "$corpus" "$build/fuzz/seeds/$t" >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  size=$(find "$corpus" -type f | wc -l)
  new=$(( $(find "$findings" -type f | wc -l) - before ))
  note=$new
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    note="$new (exit $status; see $log)"
  fi
  printf '%-14s %12s %8s %8s %8s  %s\n' "$t" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$size" \
         "$note"
done

echo "fuzz: $(( ${#targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $build/findings/" >&2
  for t in "${failed[@]}"; do
    grep -m1 -E 'ERROR: |runtime error: |SUMMARY: ' "$build/logs/$t.log" >&2 || true
  done
  exit 1
fi
