#!/bin/bash
# boot_screen.sh <image> <text-out>: boots the image under qemu until the boot
# code's prompt is on the VGA screen (at most about 25 seconds, since a loaded
# machine boots slowly) and writes the screen's text (80 columns, one line
# each) to <text-out>.
set -eu
image=$1
out=$2
raw=$out.vga
prompt_shown() {
  [ -f "$raw" ] && python3 -c '
import sys
sys.exit(0 if b"Press any key" in open(sys.argv[1], "rb").read()[::2] else 1)
' "$raw"
}
{
  for _ in $(seq 1 25); do
    sleep 1
    echo "pmemsave 0xb8000 4000 \"$raw\""
    sleep 0.3
    if prompt_shown; then break; fi
  done
  echo quit
} | timeout 60 qemu-system-i386 -display none -no-reboot -monitor stdio \
    -drive file="$image",format=raw,if=ide >/dev/null
python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[::2].decode("latin1")
open(sys.argv[2], "w").write("\n".join(d[i:i+80].rstrip() for i in range(0, 2000, 80)))
' "$raw" "$out"
