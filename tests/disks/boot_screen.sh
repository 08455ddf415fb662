#!/bin/bash
# boot_screen.sh <image> <text-out>: boots the image under qemu for two seconds
# and writes the text of the VGA screen (80 columns, one line each) to <text-out>.
set -eu
image=$1
out=$2
raw=$out.vga
{ sleep 2; echo "pmemsave 0xb8000 4000 \"$raw\""; sleep 1; echo quit; } |
  timeout 30 qemu-system-i386 -display none -no-reboot -monitor stdio \
    -drive file="$image",format=raw,if=ide >/dev/null
python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[::2].decode("latin1")
open(sys.argv[2], "w").write("\n".join(d[i:i+80].rstrip() for i in range(0, 2000, 80)))
' "$raw" "$out"
