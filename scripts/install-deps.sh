#!/usr/bin/env bash
# Installs, only when missing, every Debian package needed to build, run and
# test Calvorin, then the interface's npm packages. Works as root or via sudo.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsqlite3-dev sqlite3 libssl-dev libbrotli-dev zlib1g-dev libcurl4-openssl-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick
  webkit2gtk-driver chromium
  python3 python3-stdnum python3-pikepdf qpdf libqpdf-dev libharfbuzz-dev poppler-utils
  libxml2-utils libsaxonhe-java default-jre-headless
  python3-aiosmtpd python3-cryptography minisign
  iproute2 util-linux
  libgmime-3.0-dev libxxhash-dev
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-dejavu-core locales
  dpkg-dev desktop-file-utils appstream libgdk-pixbuf-2.0-dev
)
# Node.js: keep an existing installation (it may be newer than Debian's).
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installation des paquets manquants : ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The system's French messages (error details inside our sentences).
if ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf8'; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" sed -i 's/^# *fr_FR\.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^fr_FR\.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# Interface packages, as the invoking user (not root) when run through sudo.
if [ -f "$here/frontend/package-lock.json" ]; then
  stamp="$here/frontend/node_modules/.calvorin-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/frontend/package-lock.json" "$stamp"; then
    run_as=()
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then run_as=(sudo -u "$SUDO_USER"); fi
    (cd "$here/frontend" && "${run_as[@]}" npm ci --no-audit --no-fund)
    "${run_as[@]}" cp "$here/frontend/package-lock.json" "$stamp"
  fi
fi
