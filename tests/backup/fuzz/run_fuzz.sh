#!/usr/bin/env bash
# Builds the archive reader's libFuzzer target with clang and runs it for a
# bounded time. Usage: run_fuzz.sh <build folder> [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-20}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed (scripts/setup installs it)" >&2
  exit 1
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
mkdir -p "$build/corpus"
cd "$build"
ASAN_OPTIONS=detect_leaks=1 ./archive_reader_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 \
  -malloc_limit_mb=64 -timeout=20 -print_final_stats=1 corpus
