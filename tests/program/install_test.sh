#!/usr/bin/env bash
# scripts/install and scripts/uninstall on a real bundle (cmake --install of
# this build), in a private home whose path needs quoting in a desktop entry.
# The link is opened the way a browser hands it on, through GIO's default
# handler lookup, with the installed executable swapped for a recorder.
#   install_test.sh <source dir> <build dir>
set -euo pipefail

src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect_eq() {
  [[ $1 == "$2" ]] || fail "$3: expected [$2], got [$1]"
}

cmake --install "$build" --prefix "$work/bundle" >/dev/null
[[ -f $work/bundle/.quillory-bundle ]] || fail "the bundle has no marker"

# A home with a space and a dollar sign in its path.
export HOME="$work/home of \$ada"
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_DIRS=$work/system-data
mkdir -p "$HOME" "$XDG_DATA_DIRS"
export GIO_USE_VFS=local

# --- per-user install ---
"$src/scripts/install" --user --bundle "$work/bundle" >/dev/null
installed=$HOME/.local/opt/quillory
[[ -f $installed/.quillory-bundle ]] || fail "bundle not in $installed"
exe=quillory
[[ -x $installed/$exe ]] || fail "no executable at the root of the installed bundle"
entry=$XDG_DATA_HOME/applications/quillory.desktop
[[ -f $entry ]] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the installed entry does not validate"
expect_eq "$(grep '^Exec=' "$entry")" "Exec=\"$work/home of \\\\\$ada/.local/opt/quillory/$exe\" %u" "Exec line"
expect_eq "$(grep '^MimeType=' "$entry")" "MimeType=x-scheme-handler/quillory;" "MimeType line"
ls "$XDG_DATA_HOME"/icons/hicolor/*/apps/quillory.png >/dev/null 2>&1 || fail "no icon installed"
# GIO, as browsers do, reads the default that xdg-mime wrote. (xdg-mime's
# own query cannot follow a home folder with a space in its path.)
handlers=$(gio mime x-scheme-handler/quillory 2>&1 || true)
[[ $(head -n1 <<<"$handlers") == *"Default application"*"quillory.desktop" ]] ||
  fail "quillory.desktop is not the default handler: $handlers"

# The system hands a link to the installed program as its one argument.
cat >"$installed/$exe" <<RECORDER
#!/bin/sh
printf '%s\n' "\$@" >"$work/opened"
RECORDER
chmod +x "$installed/$exe"
gio open 'quillory://auth?verifier=abc-DEF_123' || fail "gio could not open the link"
for _ in $(seq 100); do
  [[ -s $work/opened ]] && break
  sleep 0.1
done
expect_eq "$(cat "$work/opened" 2>/dev/null)" "quillory://auth?verifier=abc-DEF_123" "arguments of the opened program"

# Installing again replaces the bundle in place.
"$src/scripts/install" --user --bundle "$work/bundle" >/dev/null
cmp -s "$work/bundle/$exe" "$installed/$exe" || fail "a second install did not replace the executable"

# A folder that is not a bundle is never replaced or removed.
mv "$installed" "$work/kept"
mkdir -p "$installed" && echo precious >"$installed/notes.txt"
if "$src/scripts/install" --user --bundle "$work/bundle" >/dev/null 2>&1; then
  fail "install replaced a folder that is not a bundle"
fi
if "$src/scripts/uninstall" --user >/dev/null 2>&1; then
  fail "uninstall removed a folder that is not a bundle"
fi
expect_eq "$(cat "$installed/notes.txt")" "precious" "a foreign folder"
rm -rf -- "$installed"
mv "$work/kept" "$installed"

# --- uninstall: everything goes, other defaults stay ---
# Another default in Quillory's section, another program's icon and bundle
# beside Quillory's: they and the folders holding them stay.
printf 'text/plain=editor.desktop\n' >>"$XDG_CONFIG_HOME/mimeapps.list"
other_icon=$XDG_DATA_HOME/icons/hicolor/32x32/apps/editor.png
mkdir -p "$(dirname "$other_icon")" "$HOME/.local/opt/editor"
echo icon >"$other_icon"
said=$("$src/scripts/uninstall" --user) || fail "uninstall failed"
[[ ! -e $installed ]] || fail "bundle left behind"
[[ ! -e $entry ]] || fail "desktop entry left behind"
! ls "$XDG_DATA_HOME"/icons/hicolor/*/apps/quillory.png >/dev/null 2>&1 || fail "icon left behind"
! grep -q 'x-scheme-handler/quillory' "$XDG_CONFIG_HOME/mimeapps.list" || fail "link default left behind"
grep -q '^text/plain=editor.desktop$' "$XDG_CONFIG_HOME/mimeapps.list" || fail "another default was removed"
grep -qx '\[Default Applications\]' "$XDG_CONFIG_HOME/mimeapps.list" || fail "a section with another default was removed"
for removed in "$installed" "$entry" "$XDG_DATA_HOME/icons/hicolor/128x128/apps/quillory.png" "$XDG_CONFIG_HOME/mimeapps.list"; do
  grep -qF -- "$removed" <<<"$said" || fail "uninstall did not say it removed $removed: $said"
done
[[ -f $other_icon && -d $HOME/.local/opt/editor ]] || fail "another program's files were removed"
for folder in "$XDG_DATA_HOME"/icons/hicolor/*/; do
  [[ $folder == */32x32/ ]] || fail "the emptied icon folder $folder was left behind"
done
rm -rf -- "$HOME/.local/opt/editor" "$XDG_DATA_HOME/icons" "$XDG_CONFIG_HOME/mimeapps.list"

# Installed where nothing was before, Quillory leaves nothing behind but the
# other sections of the defaults file, and with no defaults file before,
# not even that.
for defaults in '[Added Associations]\ntext/plain=editor.desktop\n' ''; do
  rm -f -- "$XDG_CONFIG_HOME/mimeapps.list"
  [[ -n $defaults ]] && printf "$defaults" >"$XDG_CONFIG_HOME/mimeapps.list"
  "$src/scripts/install" --user --bundle "$work/bundle" >/dev/null
  "$src/scripts/uninstall" --user >/dev/null || fail "uninstall failed"
  [[ ! -e $HOME/.local/opt ]] || fail "the emptied ~/.local/opt was left behind"
  [[ ! -e $XDG_DATA_HOME/icons ]] || fail "emptied icon folders were left behind"
  if [[ -n $defaults ]]; then
    expect_eq "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" "$(printf "$defaults")" "defaults after uninstall"
  else
    [[ ! -e $XDG_CONFIG_HOME/mimeapps.list ]] || fail "the emptied defaults file was left behind: $(cat -A "$XDG_CONFIG_HOME/mimeapps.list")"
  fi
done

# With nothing left to remove, uninstall says so, names the other place and
# fails.
if said=$("$src/scripts/uninstall" --user 2>&1); then
  fail "uninstall found nothing and still succeeded"
fi
[[ $said == *"not installed"*"as root"* ]] || fail "uninstall --user with nothing installed said: $said"

# --- system install, staged under DESTDIR (needs root) ---
if [[ $(id -u) -eq 0 ]]; then
  stage=$work/stage
  # A bundle that another user built, with files its group may write, is
  # root's alone once installed for the whole system.
  foreign=$work/foreign-bundle
  cp -a "$work/bundle" "$foreign"
  chmod -R g+w "$foreign"
  chown -R nobody: "$foreign"
  DESTDIR=$stage "$src/scripts/install" --bundle "$foreign" >/dev/null
  [[ -f $stage/opt/quillory/.quillory-bundle ]] || fail "system bundle not in /opt/quillory"
  not_roots=$(find "$stage/opt/quillory" \( ! -user root -o ! -type l -perm /022 \) -print)
  [[ -z $not_roots ]] || fail "the system bundle holds what others than root may change: $not_roots"
  expect_eq "$(grep '^Exec=' "$stage/usr/local/share/applications/quillory.desktop")" \
    "Exec=/opt/quillory/$exe %u" "system Exec line"
  grep -qx 'x-scheme-handler/quillory=quillory.desktop' "$stage/etc/xdg/mimeapps.list" ||
    fail "system-wide link default not set"
  DESTDIR=$stage "$src/scripts/uninstall" >/dev/null
  [[ ! -e $stage/opt/quillory && ! -e $stage/usr/local/share/applications/quillory.desktop ]] ||
    fail "system uninstall left files"
  ! grep -qs 'x-scheme-handler/quillory' "$stage/etc/xdg/mimeapps.list" || fail "system link default left behind"

  # As root, uninstall looks at the system-wide places: a per-user
  # installation is not there, so it must not claim to have removed it.
  "$src/scripts/install" --user --bundle "$work/bundle" >/dev/null
  if said=$(DESTDIR=$work/empty-stage "$src/scripts/uninstall" 2>&1); then
    fail "uninstall as root claimed to remove a per-user installation: $said"
  fi
  [[ $said == *"not installed"*"--user"* ]] || fail "uninstall as root with nothing installed said: $said"
  [[ -f $installed/.quillory-bundle && -f $entry ]] || fail "uninstall as root touched the per-user installation"
  "$src/scripts/uninstall" --user >/dev/null || fail "uninstall --user failed"
fi

echo "install test passed"
