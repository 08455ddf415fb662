; continuation.asm --- FAT32 boot code continuation blocks (reserved sectors 2, 8 and 12)
;
; BLOCK numbers the block (1 or 2). A boot sector whose code runs past its own
; 420 bytes loads these; ours do not, so each block only returns to its caller.

        bits 16
        org 0x8000

%ifndef BLOCK
%define BLOCK 1
%endif

        ret
        db 'FAT32 boot continuation ', '0' + BLOCK, 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
