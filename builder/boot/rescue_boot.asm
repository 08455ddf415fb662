; rescue_boot.asm --- boot sector of the rescue diskettes and FAT images: finds
; KESTROW.SYS in the root directory and starts it
;
; Loaded at 0000:7C00 with the boot drive in DL. Reads the root directory one
; sector at a time to 0000:7E00, checks the boot manager's first sector (E8 13)
; and jumps to 0000:7E03 with, from the top of the stack: its first cluster, the
; high and the low word of the data area's first sector, the old vector 1Eh
; (offset, then segment) and the boot drive. Any failure prints the message,
; waits for a key and hands back to the BIOS (INT 19h).
;
; Layout: 0-2 jump, 3-10 OEM name, 11-61 parameter block (filled by the image
; builder or kept from the diskette), 62-77 the extended-read packet (its
; segment and sector number lie over the first code bytes, which run once,
; before any read), boot name at 440, message at 451, 55 AA at 510.

BITS 16
CPU 386
ORG 0x7C00

; Parameter block fields, addressed from BP = 7C00.
BPB_SPC     equ 0x0D        ; sectors per cluster (byte)
BPB_RESV    equ 0x0E        ; reserved sectors
BPB_FATS    equ 0x10        ; number of FATs (byte)
BPB_ROOT    equ 0x11        ; root entries
BPB_SPF     equ 0x16        ; sectors per FAT
BPB_SPT     equ 0x18        ; sectors per track
BPB_HEADS   equ 0x1A        ; heads
BPB_HIDDEN  equ 0x1C        ; hidden sectors (dword)

BUFFER      equ 0x7E00
; Variables in free low memory, clear of the stack below 7C00.
VAR_EXT     equ 0x0500      ; byte: extended reads are available

        jmp short start
        nop
        db "KESTROW0"
        times 62 - ($ - $$) db 0

packet: db 0x10, 0              ; size 16
        dw 1                    ; one sector
        dw BUFFER               ; buffer offset; segment and sector follow over the code

start:                          ; offset 68
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax                      ; no interrupt before the next move
        mov sp, 0x7C00
        mov bp, sp
        push dx                         ; [bp-2] boot drive
        ; Keep the old vector 1Eh on the stack ([bp-4] segment, [bp-6]
        ; offset) and copy its diskette parameter table over the jump and OEM
        ; name, with a longer head settle and our sectors per track.
        lds si, [0x1E * 4]
        push ds
        push si
        mov di, bp
        mov cx, 11
        cld
        rep movsb
        mov ds, ax
        mov byte [bp + 9], 15
        mov cl, [bp + BPB_SPT]
        mov [bp + 4], cl
        mov [0x1E * 4], bp
        mov [0x1E * 4 + 2], ax
        mov [VAR_EXT], al
        int 0x13                        ; AH 0: reset the drive

        or dl, dl
        jns .geometry_done
        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .no_ext
        cmp bx, 0xAA55
        jne .no_ext
        test cl, 1
        jz .no_ext
        inc byte [VAR_EXT]
.no_ext:
        mov ah, 0x08
        mov dl, [bp-2]
        int 0x13
        jc .geometry_done
        and cx, 0x3F
        mov [bp + BPB_SPT], cx
        movzx dx, dh
        inc dx
        mov [bp + BPB_HEADS], dx
.geometry_done:

        ; Root directory: hidden + reserved + FATs x sectors per FAT. EBX
        ; keeps the data area's first sector, which follows the root.
        mov al, [bp + BPB_FATS]
        cbw
        mul word [bp + BPB_SPF]
        add ax, [bp + BPB_RESV]
        adc dx, 0
        push dx
        push ax
        pop eax
        add eax, [bp + BPB_HIDDEN]
        mov cx, [bp + BPB_ROOT]
        shr cx, 4
        jz fail
        movzx ebx, cx
        add ebx, eax

.next_sector:
        call read_sector                ; keeps every register
        jc fail
        mov di, BUFFER
.next_entry:
        mov si, boot_name
        pusha
        mov cx, 11
        repe cmpsb
        popa
        jne .skip
        test byte [di + 11], 0x18
        jz found
.skip:
        add di, 32
        cmp di, BUFFER + 512
        jb .next_entry
        inc eax
        loop .next_sector
        jmp short fail

found:
        movzx eax, word [di + 26]       ; first cluster n
        push ax
        dec ax
        dec ax
        cmp ax, 0xFFEF - 2              ; 2 <= n <= FFEF
        ja fail
        movzx edx, byte [bp + BPB_SPC]
        mul edx
        add eax, ebx
        call read_sector
        jc fail
        cmp word [BUFFER], 0x13E8
        jne fail
        pop cx
        ror ebx, 16                     ; high word of the data start on top
        push ebx
        push cx
        jmp 0:BUFFER + 3

fail:
        mov sp, 0x7C00 - 6
        pop word [0x1E * 4]
        pop word [0x1E * 4 + 2]
        mov si, message
.print:
        lodsb
        test al, al
        jz .wait
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp short .print
.wait:
        xor ah, ah
        int 0x16
        int 0x19

; Reads sector EAX to 0000:7E00, up to 5 tries with a drive reset between
; them. Keeps every register; CF set on failure.
read_sector:
        pushad
        mov di, 5
.try:
        pushad
        mov [packet + 8], eax
        mov [packet + 6], es            ; 0
        xor edx, edx
        mov [packet + 12], edx
        movzx ebx, word [bp + BPB_SPT]
        div ebx                         ; EAX track, EDX sector - 1
        mov cl, dl
        inc cx
        movzx ebx, word [bp + BPB_HEADS]
        xor dx, dx
        div ebx                         ; EAX cylinder, EDX head
        cmp eax, 1023
        ja .extended
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dh, dl
        mov dl, [bp-2]
        mov bx, BUFFER
        mov ax, 0x0201
        int 0x13
        jmp short .done
.extended:
        mov dl, [bp-2]
        cmp byte [VAR_EXT], 1
        jb .done                        ; CHS cannot reach it: CF set
        mov si, packet
        mov ah, 0x42
        int 0x13
.done:
        jnc .read
        xor ax, ax                      ; DL is the drive on every path
        int 0x13
        stc
.read:
        popad
        jnc .ok
        dec di
        jnz .try
        stc
.ok:
        popad
        ret

        times 440 - ($ - $$) db 0
boot_name:
        db "KESTROW SYS"
message:
        db 0x0D, "Non-system disk, press any key...", 0x07, 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
