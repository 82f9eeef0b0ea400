#!/usr/bin/env bash
# Builds the text-reader fuzz target with clang++ (libFuzzer, ASan, UBSan)
# and runs it for a bounded time: ./run.sh [seconds] (default 30).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$(cd "$here/../../../src" && pwd)"
seconds="${1:-30}"
out="${FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/calvorin-json-fuzz}"
cxx="${CXX_FUZZ:-$(command -v clang++ || command -v clang++-14)}"
mkdir -p "$out/corpus"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$here/fuzz_text_reader.cpp" "$src"/json/*.cpp "$src/records/records.cpp" \
  -o "$out/fuzz_text_reader"
"$out/fuzz_text_reader" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -dict="$here/json.dict" "$out/corpus" 2>&1 | tail -n 5
