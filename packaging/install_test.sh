#!/usr/bin/env bash
# The installed command used as a help author would use it: installs the build folder BUILD
# into a temporary prefix, moves the installed tree elsewhere, then, in a mount namespace where
# the source tree SOURCE and BUILD are empty folders, builds, renders and checks the installed
# examples through a link to the command from a folder of its own, reads the manual page and
# the completion, and compiles a file against the installed host headers. First, every file of
# BUILD that the install takes must be made by the target quorvane_installed (what
# scripts/examples builds), so that the install works after that build alone.
# Usage: install_test.sh BUILD SOURCE. Exit 77 (skipped) where no mount namespace can be made.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ -f "$build/build.ninja" ]; then
  # Everything the target depends on, level by level (`ninja -t query` names a node's inputs).
  made=quorvane_installed
  level=(quorvane_installed)
  while [ ${#level[@]} -gt 0 ]; do
    inputs=$(ninja -C "$build" -t query "${level[@]}" | awk '/^  [a-z]/ { inputs = /input:/ }
      inputs && /^    / { sub(/^ +(\|\|? )?/, ""); print }' | sort -u) || {
      echo "install test: no target quorvane_installed in $build" >&2
      exit 1
    }
    mapfile -t level < <(comm -13 <(sort -u <<<"$made") <(grep -v -e '^/' -e '^$' <<<"$inputs"))
    made+=$'\n'$(printf '%s\n' "${level[@]}")
  done
  missing=()
  while IFS= read -r file; do
    grep -qxF "${file#"$build"/}" <<<"$made" || missing+=("${file#"$build"/}")
  done < <(grep -o "FILES \"$build/[^\"]*\"" "$build/cmake_install.cmake" | sed 's/^FILES "//; s/"$//')
  if [ ${#missing[@]} -gt 0 ]; then
    echo "install test: installed but not made by quorvane_installed: ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --install "$build" --prefix "$tmp/staged" >/dev/null
mv "$tmp/staged" "$tmp/prefix"
mkdir "$tmp/links" "$tmp/work"
ln -s "$tmp/prefix/bin/quorvane" "$tmp/links/qv"

as_root=(unshare --mount)
[ "$(id -u)" -eq 0 ] || as_root=(unshare --mount --map-root-user)
if ! "${as_root[@]}" true 2>/dev/null; then
  echo "install test: skipped, no mount namespace can be made here"
  exit 77
fi

cat >"$tmp/inside.sh" <<'EOF'
set -euo pipefail
build=$1 source=$2 tmp=$3
for dir in "$build" "$source"; do
  mount -t tmpfs -o ro hidden "$dir"
done
[ ! -e "$build/quorvane" ] && [ -z "$(ls -A "$source")" ]

fail() {
  echo "install test: $*" >&2
  exit 1
}
prefix=$tmp/prefix
examples=$prefix/share/doc/quorvane/examples
qv=$tmp/links/qv
cd "$tmp/work"

# The examples' project file makes them their own resource root.
page=$examples/help/core/tally.tevhelp
"$qv" build "$page" -o built.tevhelp 2>build.err || fail "build: $(cat build.err)"
grep -q '"varname": "quorvane_top_title"' built.tevhelp || fail "build made no header: $(cat build.err)"

"$qv" render "$page" -o tally.svg 2>render.err || fail "render: $(cat render.err)"
grep -q 'data-varname="quorvane_top_title"' tally.svg || fail "render drew no header"

status=0
"$qv" check "$examples" >check.out 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "check exited $status: $(cat check.out)"
grep -Eq "^[0-9]+ pages, 0 errors, [0-9]+ warnings$" check.out || fail "check: $(tail -1 check.out)"

PATH=$prefix/bin:/usr/bin:/bin quorvane --help >/dev/null || fail "quorvane on PATH"
"$qv" serve --help >serve.out 2>&1 || fail "serve --help: $(cat serve.out)"
grep -q -- "--port" serve.out || fail "serve --help: $(cat serve.out)"

page1=$prefix/share/man/man1/quorvane.1.gz
MANWIDTH=80 man --warnings=w -l "$page1" >man.out 2>man.err || fail "man -l: $(cat man.err)"
[ ! -s man.err ] || fail "man -l warns: $(cat man.err)"
grep -q '^NAME' man.out || fail "man -l shows no NAME section"
zcat "$page1" | mandoc -T lint -W warning || fail "mandoc finds faults in the manual page"

bash --norc --noprofile -c 'source "$1" && complete -p quorvane' _ \
  "$prefix/share/bash-completion/completions/quorvane" >/dev/null || fail "completion"

echo '#include <tev/tev.h>
int main() { return 0; }' >class.cpp
g++ -std=c++20 -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$prefix/include" class.cpp ||
  fail "the installed host headers do not compile"
echo "install test: the installed command built, rendered and checked the installed examples"
EOF
"${as_root[@]}" bash "$tmp/inside.sh" "$build" "$source" "$tmp"
