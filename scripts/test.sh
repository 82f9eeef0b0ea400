#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the core's
# GoogleTest suites through CTest (the window tests start their own Xvfb),
# then the interface's Vitest and Playwright suites.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/install-deps.sh" || exit 1
"$here/scripts/build.sh" || exit 1

status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 || status=1

if [ -f frontend/package.json ]; then
  if grep -q '"test"' frontend/package.json; then
    (cd frontend && npm run --silent test) || status=1
  fi
  if grep -q '"test:e2e"' frontend/package.json; then
    (cd frontend && npm run --silent test:e2e) || status=1
  fi
fi

if [ $status -ne 0 ]; then echo "ÉCHEC : au moins une suite de tests a échoué." >&2; fi
exit $status
