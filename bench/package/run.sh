#!/usr/bin/env bash
# Time of ./scripts/package.sh on a built tree and size of the package it
# writes, against their targets (60 s, 40 Mo). Run after a first build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$here"
start=$(date +%s.%N)
./scripts/package.sh >/dev/null
end=$(date +%s.%N)
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/CPackConfig.cmake)"
deb="build/calvorin_${version}_amd64.deb"
bytes=$(stat -c %s "$deb")
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
printf 'package.sh : %s s (cible < 60 s)\n' "$seconds"
printf '%s : %s Mo (cible < 40 Mo)\n' "$deb" "$(awk -v n="$bytes" 'BEGIN { printf "%.1f", n / 1048576 }')"
status=0
if awk -v s="$seconds" 'BEGIN { exit !(s >= 60) }'; then echo "ÉCHEC : package.sh dépasse 60 s." >&2; status=1; fi
if (( bytes >= 40 * 1048576 )); then echo "ÉCHEC : le paquet dépasse 40 Mo." >&2; status=1; fi
exit $status
