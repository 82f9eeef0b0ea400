#!/usr/bin/env bash
# Installs what is missing, builds, and starts Calvorin.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
exec "$here/build/calvorin" "$@"
