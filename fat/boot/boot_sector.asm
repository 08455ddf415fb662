; boot_sector.asm --- boot sector templates of new FAT volumes
;
; One source serves every template: FAT32 selects the FAT32 BPB size, OEM the
; 8-byte OEM name, and LOADER the system file names the code mentions. The BPB
; is left zero: the FAT module fills it when it writes a volume. The code does
; not chain-load anything; it says which system it expects and restarts the
; machine on a key press, which is the honest answer for a volume that was
; formatted or converted without its operating system's own boot code.
;
; The names are stored verbatim (8.3 blank-padded) because the FAT module tells
; the loader kind of a volume by finding them in its boot code.

        bits 16
        org 0x7C00

%ifndef FAT32
%define FAT32 0
%endif
%ifndef OEM
%define OEM 'KESTROW0'
%endif
%ifndef LOADER
%define LOADER 0
%endif
%ifndef BOOTMGR
%define BOOTMGR 0
%endif

%if FAT32
%define BPB_END 90
%else
%define BPB_END 62
%endif

start:
        jmp short code
        nop
        db OEM
        times BPB_END - ($ - $$) db 0

code:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov si, message
.print:
        lodsb
        test al, al
        jz .wait
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .print
.wait:
        xor ah, ah
        int 0x16
        int 0x19
.halt:
        hlt
        jmp .halt

message:
%if BOOTMGR
        db 13, 10, 'Boot manager volume: no system to start.', 13, 10
%else
        db 13, 10, 'Cannot start the system. Missing: '
%endif
%if LOADER == 1
names:  db 'IO      SYS'
        db 'MSDOS   SYS'
%elif LOADER == 2
names:  db 'NTLDR      '
%elif LOADER == 3
names:  db 'PTSDOS  SYS'
%else
names:  db 'KESTROW SYS'
%endif
        db 13, 10, 'Press a key to restart.', 13, 10, 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
