#!/usr/bin/env bash
# Builds one fuzz target with clang++ (libFuzzer, ASan, UBSan) and runs it
# for a bounded time: ./run.sh [seconds] [target] (default 30, text_reader).
# Targets: text_reader (the JSON reader and the records).
# With FUZZ_RUNS=N the run stops after N inputs instead of a time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
src="$root/src"
extra=()
seconds="${1:-30}"
target="${2:-text_reader}"
out="${FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/calvorin-json-fuzz}"
cxx="${CXX_FUZZ:-$(command -v clang++ || command -v clang++-14)}"
case "$target" in
  text_reader) sources=("$here/fuzz_text_reader.cpp") ;;
  *) echo "cible inconnue : $target" >&2; exit 2 ;;
esac
mkdir -p "$out/corpus-$target"
cp -n "$here"/corpus/* "$out/corpus-$target/" 2>/dev/null || true
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${extra[@]}" -I"$src" -I"$root" "${sources[@]}" "$src"/json/*.cpp "$src/records/records.cpp" \
  -o "$out/fuzz_$target"
limit=(-max_total_time="$seconds")
if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS"); fi
"$out/fuzz_$target" "${limit[@]}" -max_len=4096 -timeout=10 -dict="$here/json.dict" \
  "$out/corpus-$target" 2>&1 | tail -n 5
