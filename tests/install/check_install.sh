#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop finds there.
#   tree      install, then check the programs, menu entries, icons, metainfo, decoder
#   validate  run desktop-file-validate and appstreamcli on the installed files
#   decoder   the installed tonvale-cli loads the decoder module from the prefix
set -uo pipefail
mode=$1
: "${PREFIX:?}" "${BUILD_DIR:?}" "${CMAKE:?}" "${BINDIR:?}" "${LIBDIR:?}" "${DATADIR:?}"
APP_ID=org.tonvale.Tonvale
SKIP=77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need_file() { [ -f "$PREFIX/$1" ] || fail "$1 is not installed"; }

desktop_files() {
  [ "${WITH_GUI:-0}" = 1 ] || return 0
  for program in $PROGRAMS; do
    case $program in
    tonvale) echo "$PREFIX/$DATADIR/applications/$APP_ID.desktop" ;;
    tonvale-piano) echo "$PREFIX/$DATADIR/applications/$APP_ID.Piano.desktop" ;;
    esac
  done
}

check_tree() {
  rm -rf "$PREFIX"
  if ! "$CMAKE" --install "$BUILD_DIR" --prefix "$PREFIX" >"$PREFIX.log" 2>&1; then
    cat "$PREFIX.log"
    echo "FAIL: cmake --install failed (are all programs built?)"
    return 1
  fi
  for program in $PROGRAMS; do
    [ -x "$PREFIX/$BINDIR/$program" ] || fail "$BINDIR/$program is not an installed program"
  done
  if [ "${WITH_DECODER:-0}" = 1 ]; then
    need_file "$LIBDIR/tonvale/libtonvale_decoder.so"
  fi
  if [ "${WITH_GUI:-0}" = 1 ]; then
    need_file "$DATADIR/icons/hicolor/scalable/apps/$APP_ID.svg"
    for size in 16 32 48 64 128 256; do
      need_file "$DATADIR/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
    need_file "$DATADIR/metainfo/$APP_ID.metainfo.xml"
    grep -q '@[A-Z_]*@' "$PREFIX/$DATADIR/metainfo/$APP_ID.metainfo.xml" &&
      fail "the metainfo still holds an unfilled @VARIABLE@"
  fi
  local entries
  entries=$(desktop_files)
  for entry in $entries; do
    [ -f "$entry" ] || { fail "${entry#"$PREFIX"/} is not installed"; continue; }
    # Every entry starts an installed program and names an installed icon.
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$PREFIX/$BINDIR/$exec" ] || fail "$(basename "$entry") starts '$exec', which is not installed"
    [ -f "$PREFIX/$DATADIR/icons/hicolor/scalable/apps/$icon.svg" ] ||
      fail "$(basename "$entry") names the icon '$icon', which is not installed"
    grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" \
      "$PREFIX/$DATADIR/metainfo/$APP_ID.metainfo.xml" ||
      fail "the metainfo does not launch $(basename "$entry")"
  done
  # The main window opens a file handed over by the file manager.
  for entry in $entries; do
    case $entry in
    *"$APP_ID.desktop")
      grep -q '^Exec=tonvale %f$' "$entry" || fail "the main window's entry does not pass the file (%f)"
      for type in audio/mpeg audio/flac audio/x-wav audio/mp4; do
        grep -q "^MimeType=.*$type;" "$entry" || fail "the main window's entry does not open $type"
      done
      ;;
    esac
  done
  [ "$failures" -eq 0 ] && echo "installed tree under $PREFIX is complete"
  [ "$failures" -eq 0 ]
}

validate() {
  [ "${WITH_GUI:-0}" = 1 ] || { echo "SKIP: no GUI programs in this build"; return $SKIP; }
  local missing=()
  command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
  command -v appstreamcli >/dev/null || missing+=(appstream)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: validators not installed (${missing[*]}; scripts/bootstrap installs them)"
    return $SKIP
  fi
  for entry in $(desktop_files); do
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $(basename "$entry")"
  done
  appstreamcli validate --no-net "$PREFIX/$DATADIR/metainfo/$APP_ID.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo"
  [ "$failures" -eq 0 ]
}

# The directory of the module the installed tonvale-cli loads to decode `name`.
module_loaded_for() {
  local name=$1 module=$2 scratch loaded
  scratch=$(mktemp -d) || return 1
  # Not audio: the decode fails, but only after the module was loaded.
  printf 'not audio' >"$scratch/$name"
  LD_DEBUG=files "$PREFIX/$BINDIR/tonvale-cli" analyze "$scratch/$name" >"$scratch/out" 2>&1
  loaded=$(grep -o "file=[^ ]*/$module" "$scratch/out" | head -1)
  rm -rf "$scratch"
  loaded=${loaded#file=}
  [ -n "$loaded" ] && realpath -m "$(dirname "$loaded")"
}

decoder() {
  if [ "${WITH_DECODER:-0}" != 1 ] || [[ " $PROGRAMS " != *" tonvale-cli "* ]]; then
    echo "SKIP: this build has no decoder modules or no tonvale-cli"
    return $SKIP
  fi
  local expected name module dir
  expected=$(realpath -m "$PREFIX/$LIBDIR/tonvale")
  # One module reads every format.
  for pair in take.wav:libtonvale_decoder.so take.m4a:libtonvale_decoder.so; do
    name=${pair%%:*}
    module=${pair#*:}
    dir=$(module_loaded_for "$name" "$module")
    if [ "$dir" = "$expected" ]; then
      echo "installed tonvale-cli loads $module from $dir"
    else
      fail "the installed tonvale-cli loaded $module from '${dir:-nowhere}', not $expected"
    fi
  done
  [ "$failures" -eq 0 ]
}

case $mode in
tree) check_tree ;;
validate) validate ;;
decoder) decoder ;;
*) echo "usage: $0 tree|validate|decoder" >&2; exit 2 ;;
esac
