#!/usr/bin/env bash
# Builds as build.sh does, then writes the Debian package
# build/calvorin_<version>_amd64.deb: the program in /usr/bin, its menu entry,
# icons and software-centre entry in /usr/share, its Depends read from the
# libraries it links (dpkg-shlibdeps). Install it with
#   sudo apt install ./build/calvorin_<version>_amd64.deb
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "L'outil « $tool » est absent : lancez d'abord ./scripts/install-deps.sh." >&2
    exit 1
  fi
done
# The program and its desktop files only: the tests and benchmarks are not
# packaged, so the package does not wait for them.
"$here/scripts/build.sh" calvorin calvorin_desktop_files
log="$here/build/package.log"
if ! (cd build && cpack -G DEB --config CPackConfig.cmake) >"$log" 2>&1; then
  cat "$log" >&2
  echo "Le paquet n'a pas pu être construit (détail ci-dessus)." >&2
  exit 1
fi
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build/CPackConfig.cmake)"
package="build/calvorin_${version}_amd64.deb"
if [ ! -f "$package" ]; then
  cat "$log" >&2
  echo "Le paquet attendu « $package » n'a pas été écrit." >&2
  exit 1
fi
echo "Paquet écrit : $package"
