; loader_mbr.asm --- master boot code of the one-time rescue start
;
; Bytes 0-425 go over the boot disk's sector 0; the parameter block at 426
; (written by the installer) says which absolute sector to start and from
; which BIOS drive: 426 u32 sector, 434 drive, 437 check byte (the 8-bit sum
; of 426-439 is 0), 438 u16 length 14. Bytes 440-511 (disk signature,
; partition table, 55 AA) are the disk's own and never touched.
;
; Moves itself to 0000:0600, loads the sector to 0000:7C00 (extended read when
; the BIOS offers it, else CHS from the drive's geometry), checks 55 AA and
; jumps to it with DL = the drive. Any failure prints a message and waits for
; a key, then hands back to the BIOS (INT 18h).

BITS 16
CPU 386
%include "print_and_wait.inc"

ORG 0x0600

BLOCK       equ 0x0600 + 426
B_SECTOR    equ BLOCK
B_DRIVE     equ BLOCK + 8
B_LENGTH    equ BLOCK + 12
PACKET      equ 0x0500          ; extended-read packet, in free low memory

        cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, sp
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:moved

moved:
        ; The block must be whole: length 14 and a zero byte sum.
        cmp word [B_LENGTH], 14
        jne fail
        mov si, BLOCK
        mov cx, 14
        xor ah, ah
.sum:   lodsb
        add ah, al
        loop .sum
        test ah, ah
        jnz fail

        mov dl, [B_DRIVE]
        mov eax, [B_SECTOR]
        mov di, 5                       ; tries
.try:
        pushad
        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1
        jz .chs
        popad
        pushad
        mov si, PACKET
        mov dword [si], 0x00010010      ; size 16, one sector
        mov dword [si + 4], 0x00007C00  ; to 0000:7C00
        mov [si + 8], eax
        mov dword [si + 12], 0
        mov ah, 0x42
        int 0x13
        jmp short .done
.chs:
        popad
        pushad
        push eax
        push dx
        mov ah, 0x08
        int 0x13                        ; CL bits 0-5 sectors, DH last head
        pop ax
        mov dl, al                      ; the drive again
        pop eax
        jc .done
        and cx, 0x3F
        jz .bad
        movzx ecx, cx
        movzx ebx, dh
        inc bx                          ; heads
        push dx
        xor edx, edx
        div ecx                         ; EAX track, EDX sector - 1
        inc dx
        mov si, dx                      ; sector
        xor edx, edx
        div ebx                         ; EAX cylinder, EDX head
        cmp eax, 1023
        ja .far
        mov dh, dl                      ; head
        pop bx
        mov dl, bl                      ; drive
        shl ah, 6
        mov cx, si
        or cl, ah
        mov ch, al
        xor bx, bx
        mov es, bx                      ; the geometry call may have moved ES
        mov bh, 0x7C
        mov ax, 0x0201
        int 0x13
        jmp short .done
.far:   pop dx
.bad:   stc
.done:
        popad
        jnc .read
        pushad
        xor ax, ax                      ; reset the drive before the next try
        int 0x13
        popad
        dec di
        jnz .try
        jmp short fail
.read:
        cmp word [0x7DFE], 0xAA55
        jne fail
        jmp 0:0x7C00

fail:
        PRINT_AND_WAIT message, 0x18

message:
        db "Rescue start failed. Press any key...", 0x0D, 0x0A, 0

        times 426 - ($ - $$) db 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
