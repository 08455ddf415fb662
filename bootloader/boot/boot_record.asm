; boot_record.asm --- boot record of the rescue start on the NT family
;
; The installer appends this sector to the loader map file and points the
; loader master boot record at it. It writes four fields over the signature
; "PATCH FIELDS" at 208: the absolute sector of the map's header (u32), the
; absolute sector of the boot manager's sector list (u32), the disk's heads
; and sectors per track (u16 each).
;
; Entered at 0000:7C00 with the BIOS drive in DL. Reads the sector list (u32
; absolute sectors, at most 128, ended by 0) to 0000:0600, loads the boot
; manager's sectors from 0000:7E00 on, checks its first bytes (E8 13) and
; jumps to 0000:7E03 with DL the drive; the patched fields stay at 7C00 + 208
; for the boot manager. Any failure prints a message and waits for a key.

BITS 16
CPU 386
%include "print_and_wait.inc"

ORG 0x7C00

LIST        equ 0x0600
VAR_DRIVE   equ 0x0500
VAR_EXT     equ 0x0501
PACKET      equ 0x0510

        jmp near start                  ; E9 DF 00
        times 208 - ($ - $$) db 0
header_sector:  db "PATC"
list_sector:    db "H FI"
heads:          db "EL"
sectors:        db "DS"
        times 226 - ($ - $$) db 0

start:
        xor ax, ax
        mov ds, ax
        mov es, ax
        cli
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov [VAR_DRIVE], dl
        mov [VAR_EXT], al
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
        mov eax, [list_sector]
        mov bx, LIST
        call read_sector
        jc fail
        mov si, LIST
        mov cx, 128
        mov dx, 0x07E0                  ; segment of the next sector
.load:
        lodsd
        test eax, eax
        jz .loaded
        mov es, dx
        xor bx, bx
        call read_sector
        jc fail
        add dx, 0x20
        loop .load
.loaded:
        xor ax, ax
        mov es, ax
        cmp word [0x7E00], 0x13E8
        jne fail
        mov dl, [VAR_DRIVE]
        jmp 0:0x7E03

fail:
        PRINT_AND_WAIT message, 0x18

; Reads absolute sector EAX to ES:BX, up to 5 tries with a reset between
; them. Keeps every register; CF set on failure.
read_sector:
        pushad
        mov di, 5
.try:
        pushad
        mov dl, [VAR_DRIVE]
        cmp byte [VAR_EXT], 0
        je .chs
        mov si, PACKET
        mov dword [si], 0x00010010      ; size 16, one sector
        mov [si + 4], bx
        mov [si + 6], es
        mov [si + 8], eax
        mov dword [si + 12], 0
        mov ah, 0x42
        int 0x13
        jmp short .done
.chs:
        movzx ecx, word [sectors]
        jecxz .bad
        xor edx, edx
        div ecx                         ; EAX track, EDX sector - 1
        mov cl, dl
        inc cx
        movzx esi, word [heads]
        test si, si
        jz .bad
        xor edx, edx
        div esi                         ; EAX cylinder, EDX head
        cmp eax, 1023
        ja .bad
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dh, dl
        mov dl, [VAR_DRIVE]
        mov ax, 0x0201
        int 0x13
        jmp short .done
.bad:   stc
.done:
        popad
        jnc .ok
        pushad
        mov dl, [VAR_DRIVE]
        xor ax, ax
        int 0x13
        popad
        dec di
        jnz .try
        stc
.ok:
        popad
        ret

message:
        db "Rescue error", 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
