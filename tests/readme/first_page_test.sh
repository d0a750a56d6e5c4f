#!/usr/bin/env bash
# The README's "Your first help page" as printed: its commands run in an empty folder with the
# built command on PATH ($EDITOR changes nothing, xdg-open is left out). Afterwards docs/ holds
# only what `new` wrote (build, render and site write beside it), and check finds one page whose
# only findings are new's placeholder texts.
# Usage: first_page_test.sh BUILD SOURCE.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "first page test: $*" >&2
  exit 1
}

awk '/^## Your first help page/ { section = 1 } section && /^```sh/ { code = 1; next }
  code && /^```/ { exit } code' "$source/README.md" | sed 's/^xdg-open /: &/' >"$tmp/steps.sh"
grep -q '^quorvane new ' "$tmp/steps.sh" || fail "no 'quorvane new' in the README's first page"

mkdir "$tmp/work"
cd "$tmp/work"
PATH=$build:$PATH EDITOR=true bash -e "$tmp/steps.sh" >"$tmp/out" 2>&1 ||
  fail "a step failed: $(cat "$tmp/out")"

mapfile -t made < <(cd docs && find . -type f | sort)
expected=(./help/blip.tevhelp ./quorvane.toml ./refpages/blip.tevref.xml
  ./tutorials/tevchapter01.tevtut.xml)
[ "${made[*]}" = "${expected[*]}" ] || fail "docs/ holds ${made[*]}"
"$build/quorvane" check docs >check.out 2>&1 || fail "check: $(cat check.out)"
# The only findings are the texts that new wrote, until the author replaces them.
grep -qx "1 pages, 0 errors, [0-9]* warnings" check.out || fail "check: $(tail -1 check.out)"
if grep ': warning: ' check.out | grep -v '\[placeholder-text\]$'; then
  fail "check found more than the placeholder texts"
fi
echo "first page test: every step of the README's first page ran"
