#!/usr/bin/env bash
# Runs one fuzz target for FUZZ_SECONDS (20 unless set) on its work corpus, seeded from the corpus in
# the tree, with libFuzzer's random seed FUZZ_SEED (0, a new one each run, unless set). A fixed seed
# makes a run from an empty work corpus try the same inputs in the same order on every machine. New inputs go only to the work corpus (libFuzzer writes to the first folder it is given);
# a crash is written to the work folder and fails the run. No input may take more than 1 GiB of
# memory, resident or in one allocation, so that a small file claiming a huge picture fails the run
# instead of passing under libFuzzer's default of 2 GiB.
# Usage: run.sh TARGET WORK_DIR SEED_DIR [libFuzzer options]
set -eu
target=$1 work=$2 seeds=$3
shift 3
mkdir -p "$work/corpus" "$work/findings"
exec "$target" -max_total_time="${FUZZ_SECONDS:-20}" -seed="${FUZZ_SEED:-0}" -timeout=10 -print_final_stats=1 \
    -rss_limit_mb=1024 -malloc_limit_mb=1024 -artifact_prefix="$work/findings/" "$@" "$work/corpus" "$seeds"
