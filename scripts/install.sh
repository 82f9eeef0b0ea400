#!/usr/bin/env bash
# Installs Calvorin for the current user, without root: the program in
# ~/.local/bin/calvorin, its menu entry, icons and software-centre entry under
# ${XDG_DATA_HOME:-~/.local/share}. Every file written is listed in a manifest,
# so that
#   ./scripts/install.sh --remove
# takes away exactly those files, and never the user's data.
#   --no-build   install the tree as it stands in build/, or in
#                CALVORIN_BUILD_DIR when set (the tests' own tree)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CALVORIN_BUILD_DIR:-$here/build}"
if [ -z "${HOME:-}" ]; then echo "HOME n'est pas défini : installation impossible." >&2; exit 1; fi
bin_dir="$HOME/.local/bin"
data_home="${XDG_DATA_HOME:-}"
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
manifest="$data_home/fr.calvorin.app-installation.txt"

remove=0
build_first=1
for arg in "$@"; do
  case "$arg" in
    --remove) remove=1 ;;
    --no-build) build_first=0 ;;
    *) echo "Option inconnue : $arg (options : --remove, --no-build)." >&2; exit 2 ;;
  esac
done

# Only files under these two folders are ever written or removed, and only
# folders under them or the home.
inside() {
  case "$1" in "$bin_dir"/*|"$data_home"/*) return 0 ;; *) return 1 ;; esac
}
inside_home() {
  case "$1" in "$HOME"/*|"$data_home"/*) return 0 ;; *) return 1 ;; esac
}

# The caches already there are brought up to date; where there is none the
# desktop reads the folders themselves, so none is made.
refresh_caches() {
  if [ -f "$data_home/applications/mimeinfo.cache" ] && command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data_home/applications" 2>/dev/null || true
  fi
  local hicolor="$data_home/icons/hicolor"
  if [ -d "$hicolor" ]; then
    touch "$hicolor" 2>/dev/null || true
    if [ -f "$hicolor/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
      gtk-update-icon-cache -q -f -t "$hicolor" 2>/dev/null || true
    fi
  fi
}

# Removes the files of a manifest, then the folders it created once nothing
# but the caches refreshed for them is left inside. $2: files to keep.
remove_listed() {
  local list="$1" keep="${2:-}" kind path
  local dirs=() d
  while IFS= read -r line; do
    kind="${line%% *}"
    path="${line#* }"
    if [ "$kind" = f ]; then
      inside "$path" || continue
      if [ -n "$keep" ] && grep -Fxq "f $path" "$keep"; then continue; fi
      if [ -f "$path" ] || [ -L "$path" ]; then rm -f -- "$path"; fi
    elif [ "$kind" = d ] && inside_home "$path"; then
      dirs+=("$path")
    fi
  done <"$list"
  # Deepest first, so that a parent is tried once its children are gone.
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    if [ -n "$keep" ] && grep -Fxq "d $path" "$keep"; then continue; fi
    [ -d "$path" ] || continue
    for cache in mimeinfo.cache icon-theme.cache; do
      if [ -f "$path/$cache" ] && [ "$(ls -A "$path")" = "$cache" ]; then rm -f -- "$path/$cache"; fi
    done
    rmdir -- "$path" 2>/dev/null || true
  done < <(for d in "${dirs[@]}"; do printf '%d %s\n' "${#d}" "$d"; done | sort -rn | cut -d' ' -f2-)
}

if [ $remove -eq 1 ]; then
  if [ ! -f "$manifest" ]; then
    echo "Aucune installation de Calvorin à retirer pour cet utilisateur."
    exit 0
  fi
  # The manifest goes first: the folder holding it may be one to remove.
  list="$(mktemp)"
  cp -- "$manifest" "$list"
  rm -f -- "$manifest"
  remove_listed "$list"
  rm -f -- "$list"
  refresh_caches
  echo "Calvorin est retiré. Vos données (factures, réglages, sauvegardes) sont conservées."
  exit 0
fi

if [ $build_first -eq 1 ]; then "$here/scripts/build.sh" calvorin calvorin_desktop_files; fi
if [ ! -x "$build/calvorin" ]; then
  echo "Le programme construit est introuvable dans « $build » : lancez ./scripts/build.sh." >&2
  exit 1
fi
case "$HOME$data_home" in *$'\n'*) echo "Un dossier de destination contient un saut de ligne : installation refusée." >&2; exit 1 ;; esac

stage="$(mktemp -d)"
trap 'rm -rf -- "$stage"' EXIT
# The package's own install rules, stripped, into a staging folder.
if ! out="$(DESTDIR="$stage/root" cmake --install "$build" --prefix /usr --strip 2>&1)"; then
  echo "$out" >&2
  exit 1
fi

new_manifest="$stage/manifest"
: >"$new_manifest"
# Creates the folder and its missing parents, writing down each one created.
make_dir() {
  local dir="$1"
  [ -d "$dir" ] && return 0
  make_dir "$(dirname -- "$dir")"
  mkdir -- "$dir"
  if inside_home "$dir"; then echo "d $dir" >>"$new_manifest"; fi
}
# Puts a file in place by a rename, so a running copy is never overwritten.
place() {
  local from="$1" to="$2" mode="$3"
  make_dir "$(dirname -- "$to")"
  cp -- "$from" "$to.calvorin-tmp"
  chmod "$mode" "$to.calvorin-tmp"
  mv -f -- "$to.calvorin-tmp" "$to"
  echo "f $to" >>"$new_manifest"
}

# The menu starts the program by its full path: ~/.local/bin may not be in
# the session's PATH.
exe="$bin_dir/calvorin"
exec_value="$exe"
case "$exe" in
  *[[:space:]\"\'\\\`\$\;\&\|\<\>\(\)\*\?\#\~]*)
    exec_value="\"$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\\\&/g')\"" ;;
esac
sed -e "s|^Exec=calvorin\$|Exec=$(printf '%s' "$exec_value" | sed -e 's/[\\&|]/\\&/g')|" \
  "$stage/root/usr/share/applications/fr.calvorin.app.desktop" >"$stage/entry.desktop"

make_dir "$data_home"
place "$stage/root/usr/bin/calvorin" "$exe" 0755
place "$stage/entry.desktop" "$data_home/applications/fr.calvorin.app.desktop" 0644
while IFS= read -r -d '' file; do
  place "$file" "$data_home/${file#"$stage/root/usr/share/"}" 0644
done < <(find "$stage/root/usr/share/icons" "$stage/root/usr/share/metainfo" -type f -print0 | sort -z)

# A former installation's files that this one no longer has go away; its
# folders stay listed.
if [ -f "$manifest" ]; then
  remove_listed "$manifest" "$new_manifest"
  { grep '^d ' "$manifest" | grep -Fvx -f "$new_manifest" || true; } >"$stage/kept-dirs"
  cat -- "$stage/kept-dirs" >>"$new_manifest"
fi
cp -- "$new_manifest" "$manifest.calvorin-tmp"
mv -f -- "$manifest.calvorin-tmp" "$manifest"
refresh_caches

echo "Calvorin est installé pour $(id -un) : $exe, avec son entrée dans le menu des applications."
case ":$PATH:" in
  *":$bin_dir:"*) ;;
  *) echo "Le dossier $bin_dir n'est pas dans PATH : dans un terminal, lancez « $exe »." ;;
esac
