#!/usr/bin/env bash
# Drives scripts/check-format in a scratch repository: which files it checks for the
# default base, a named base and --all, what it prints and how it exits.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect NAME STATUS PATTERN ARGS...: runs the script, checks the exit status and that
# the output matches PATTERN (an extended regex; empty for none).
expect() {
  local name=$1 status=$2 pattern=$3
  shift 3
  local out rc
  out=$(bash scripts/check-format "$@" 2>&1)
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$name: exit $rc, expected $status; output: $out"
  if [ -n "$pattern" ] && ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "$name: output does not match '$pattern': $out"
  fi
  LAST_OUTPUT=$out
}

cd "$work"
git init -q .
git config user.email test@example.invalid
git config user.name test
mkdir scripts src
cp "$root/.clang-format" .
cp "$root/scripts/check-format" scripts/

# Tidy files are whatever clang-format makes of them, so the test follows the style file.
tidy() { clang-format --style=file --assume-filename="$1" > "$1"; }
printf 'int tidy() { return 1; }\n' | tidy src/tidy.cpp
printf 'int   messy( ){return 2;}\n' > src/old_messy.cpp
git add -A && git commit -qm first

# The newest commit brings only a tidy file: the old untidy one is not looked at.
printf 'int tidy2() { return 2; }\n' | tidy src/tidy2.cpp
git add -A && git commit -qm second
expect "tidy newest commit" 0 "1 file\(s\) formatted"

# --all finds the old file, and only it.
expect "all" 1 "src/old_messy.cpp" --all
grep -q "tidy" <<<"$LAST_OUTPUT" && fail "all: tidy files named: $LAST_OUTPUT"

# A new untidy header in the newest commit is named; deleting a file is no change to check.
printf 'struct  S{int a;};\n' > src/bad.h
git rm -q src/tidy2.cpp
git add -A && git commit -qm third
expect "untidy newest commit" 1 "^  src/bad.h$"
grep -q "tidy2" <<<"$LAST_OUTPUT" && fail "deleted file checked: $LAST_OUTPUT"

# A base reaching further back takes in every change since, uncommitted ones too.
printf 'int  worse (){return 3;}\n' >> src/tidy.cpp
expect "named base" 1 "src/tidy.cpp" HEAD~2
grep -q "src/bad.h" <<<"$LAST_OUTPUT" || fail "named base: src/bad.h missing: $LAST_OUTPUT"
git checkout -q src/tidy.cpp

# Files that are not C++ are not checked.
printf 'not   c++\n' > notes.txt
git add -A && git commit -qm notes
expect "no C++ change" 0 "0 file\(s\) formatted"

expect "unknown base" 2 "no commit 'nosuch'" nosuch
expect "unknown option" 2 "unknown option" --every

[ "$failures" -eq 0 ] && echo "check-format: all cases passed"
exit $((failures > 0))
