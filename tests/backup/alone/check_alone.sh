#!/bin/sh
# Runs the archive-only program in a fresh folder, checks that it wrote more than
# one volume, and that neither its link nor its libraries bring in the toolkit.
set -eu
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$program" "$dir"
volumes=$(ls "$dir" | wc -l)
[ "$volumes" -ge 2 ] || { echo "expected a split archive, got $volumes volume(s)"; exit 1; }
if ldd "$program" | grep -i 'libFOX'; then
  echo "the archive-only program needs the toolkit"
  exit 1
fi
if nm -C "$program" | grep -q ' FX::'; then
  echo "the archive-only program holds toolkit code"
  exit 1
fi
echo "no toolkit: ok"
