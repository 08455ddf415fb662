#!/bin/bash
# boot_screen.sh <image> <text-out> <prompt> [hda|fda|cdrom]: boots the image
# under qemu (as the first hard disk unless told otherwise) until <prompt> is
# on the VGA screen or has come out of the debug port 0xE9. It stops as soon
# as the prompt shows; the limit (about 150 seconds) is for a small, loaded
# machine, where qemu's software emulation may boot many times slower.
# Writes the screen's text (80 columns, one line each) to <text-out> and the
# debug port's output to <text-out>.debug.
set -eu
image=$1
out=$2
prompt=$3
kind=${4:-hda}
raw=$out.vga
debug=$out.debug
case $kind in
  hda) drive=(-drive "file=$image,format=raw,if=ide") ;;
  fda) drive=(-drive "file=$image,format=raw,if=floppy" -boot a) ;;
  cdrom) drive=(-drive "file=$image,format=raw,media=cdrom,if=ide" -boot d) ;;
  *) echo "boot_screen.sh: unknown drive kind $kind" >&2; exit 2 ;;
esac
: > "$debug"
prompt_shown() {
  python3 -c '
import sys
prompt = sys.argv[3].encode()
screen = open(sys.argv[1], "rb").read()[::2] if __import__("os").path.exists(sys.argv[1]) else b""
sys.exit(0 if prompt in screen or prompt in open(sys.argv[2], "rb").read() else 1)
' "$raw" "$debug" "$prompt"
}
{
  for _ in $(seq 1 115); do
    sleep 1
    echo "pmemsave 0xb8000 4000 \"$raw\""
    sleep 0.3
    if prompt_shown; then break; fi
  done
  echo quit
} | timeout 200 qemu-system-i386 -display none -no-reboot -monitor stdio \
    -debugcon "file:$debug" "${drive[@]}" >/dev/null
python3 -c '
import sys
d = open(sys.argv[1], "rb").read()[::2].decode("latin1")
open(sys.argv[2], "w").write("\n".join(d[i:i+80].rstrip() for i in range(0, 2000, 80)))
' "$raw" "$out"
