#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, ASan, UBSan) and runs one
# of them for a bounded time:
#   ./run.sh [seconds] [target]    (default 30, text_reader)
#   FUZZ_RUNS=N ./run.sh 0 target  stops after N inputs instead of a time
#   ./run.sh --build               builds every target, runs none
# Targets: text_reader (the JSON reader and the records), command_message
# (the raw message of the invoke channel), command_args (the argument reader).
# The sources under test are compiled into each target, so that they are
# instrumented too; objects are rebuilt only when a source or header changed.
# FUZZ_NO_BUILD=1 runs a target built before.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
src="$root/src"
out="${FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/calvorin-json-fuzz}"
cxx="${CXX_FUZZ:-$(command -v clang++ || command -v clang++-14)}"
targets=(text_reader command_message command_args)

reader=("$src/json/format.cpp" "$src/json/text_reader.cpp" "$src/json/value_text.cpp" "$src/records/records.cpp")
sources_of() {
  case "$1" in
    text_reader) echo "$here/fuzz_text_reader.cpp" "${reader[@]}" ;;
    command_message) echo "$here/fuzz_command_message.cpp" "$src/shell/message.cpp" "${reader[@]}" ;;
    command_args) echo "$here/fuzz_command_args.cpp" "$src/lib/args.cpp" "$src/shell/app.cpp" "${reader[@]}" ;;
    *) echo "cible inconnue : $1" >&2; return 2 ;;
  esac
}

# Line tables only: reports keep file and line at a third less compile time.
flags=(-std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

object_of() {
  local rel="${1#"$root"/}"
  echo "$out/obj/${rel//\//_}.o"
}

# Up to date when built with these flags and newer than the source and
# every header it included.
fresh() {
  local o="$1" d="${1%.o}.d" dep
  [ -f "$o" ] && [ -f "$d" ] || return 1
  [ "$(cat "$out/obj/flags" 2>/dev/null)" = "$cxx ${flags[*]}" ] || return 1
  for dep in $(sed -e 's/\\$//' -e 's/^[^:]*://' "$d"); do
    [ "$dep" -nt "$o" ] && return 1
  done
  return 0
}

# Compiles every source of the given targets at once, then links each.
build() {
  mkdir -p "$out/obj"
  local t s o failed=0
  local -A seen=()
  local -a pids=()
  for t in "$@"; do
    for s in $(sources_of "$t"); do
      o="$(object_of "$s")"
      [ -n "${seen[$o]:-}" ] && continue
      seen[$o]=1
      fresh "$o" && continue
      "$cxx" "${flags[@]}" -MMD -I"$src" -I"$root" -c "$s" -o "$o" &
      pids+=($!)
    done
  done
  for s in "${pids[@]}"; do wait "$s" || failed=1; done
  [ $failed -eq 0 ] || return 1
  echo "$cxx ${flags[*]}" > "$out/obj/flags"
  for t in "$@"; do
    local objs=()
    for s in $(sources_of "$t"); do objs+=("$(object_of "$s")"); done
    "$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -o "$out/fuzz_$t"
  done
}

if [ "${1:-}" = "--build" ]; then
  build "${targets[@]}"
  exit 0
fi

seconds="${1:-30}"
target="${2:-text_reader}"
sources_of "$target" >/dev/null
[ -n "${FUZZ_NO_BUILD:-}" ] || build "$target"

corpus="$out/corpus-$target"
mkdir -p "$corpus"
cp -n "$here/corpus/$target"/* "$corpus/" 2>/dev/null || true
cat "$here/json.dict" > "$out/$target.dict"
[ -f "$here/$target.dict" ] && cat "$here/$target.dict" >> "$out/$target.dict"

limit=(-max_total_time="$seconds")
if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS"); fi
# A small quarantine keeps freed blocks poisoned for long enough with inputs
# this small, without touching fresh pages on every allocation.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
log="$out/$target.log"
status=0
"$out/fuzz_$target" "${limit[@]}" -max_len=4096 -timeout=10 -dict="$out/$target.dict" \
  -artifact_prefix="$out/$target-" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' "$log" | tail -n 60
  echo "échec du fuzzing de $target (journal : $log)" >&2
  exit $status
fi
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log"
