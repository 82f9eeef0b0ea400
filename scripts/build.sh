#!/usr/bin/env bash
# Builds the interface (when present) and the core into build/; with target
# names, only those targets of the core (./scripts/build.sh calvorin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
if [ -f frontend/package.json ] && grep -q '"build"' frontend/package.json; then
  (cd frontend && npm run --silent build)
fi
build_type="${CALVORIN_BUILD_TYPE:-Release}"
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
