; mbr.asm --- the engine's default master boot code (426 bytes, 16-bit x86)
;
; Notes:
; - Written at the start of a root table sector that had no signature. The
;   sector's bytes 418-425 start a BIOS disk address packet whose sector field
;   is the private record's boot sector at 426; the upper half of that field
;   (the saved types, 430-433) is cleared in memory before the packet is used.
; - Form A of the private record (426-439: u32 boot sector, 4 saved types,
;   drive, two location bytes, check byte, u16 length 14; bytes sum to 0)
;   redirects the boot to any sector of any BIOS disk.
; - Errors: 1 no active entry, 2 read failed or sector not addressable,
;   3 no signature.
; - BP holds the address of sector byte 426 throughout, so the record, the
;   table and the two working variables just before the packet are reached
;   with short displacements. The variables live in the relocated copy, so
;   they start with the values assembled here: the cursor points one entry
;   before the table (the record boot), the boot drive 0xFF means "no boot
;   tried yet".
; - A loaded boot sector that gives up (INT 19h) is not caught: the 418
;   bytes are spent on the record boot, both read methods and the retries.

cpu 386
bits 16
org 0x600

BOOT        equ 0x7C00
BASE        equ 0x600 + 426        ; BP: record boot sector = packet's sector field
DAP         equ 0x600 + 418        ; disk address packet, 16 bytes
TABLE       equ 0x600 + 446
O_LBA_HIGH  equ 4                  ; [bp + ...] offsets
O_DRIVE     equ 8                  ; 434 record drive
O_FLAGS     equ 9                  ; 435
O_BYTE      equ 10                 ; 436
O_LENGTH    equ 12                 ; 438
O_CURSOR    equ -11                ; 415: entry being booted; TABLE - 16 = the record
O_BOOTDRIVE equ -9                 ; 417: drive of the last boot; 0xFF before any

start:
        xor ax, ax
        mov ds, ax
        mov es, ax
        cld
        mov si, BOOT
        mov di, 0x600
        mov cx, 256
        rep movsw
        jmp 0:relocated

relocated:
        xor ax, ax
        mov ss, ax
        mov sp, BOOT
        mov ds, ax
        cld
        mov bp, BASE
        ; form A is valid when its length is 14 and bytes 426-439 sum to 0
        mov si, bp
        mov cl, 14                  ; ch is 0 after the copy
.sum:   lodsb
        add ah, al
        loop .sum
        and dword [bp + O_LBA_HIGH], 0
        test ah, ah
        jnz next_entry
        cmp word [bp + O_LENGTH], 14
        jne next_entry
        mov dl, [bp + O_DRIVE]
        test dl, dl
        jns next_entry
try_boot:
        call boot
next_entry:
        mov si, [bp + O_CURSOR]
.next:
        add si, 16
        cmp si, TABLE + 64
        jae exhausted
        mov al, [si + 4]
        test al, al
        jz .next
        cmp al, 0x05
        je .next
        cmp al, 0x0F
        je .next
        test byte [si], 0x80
        jz .next
        mov [bp + O_CURSOR], si
        mov eax, [si + 8]
        mov [bp], eax
        mov dl, 0x80
        jmp try_boot

exhausted:
        cmp byte [bp + O_BOOTDRIVE], 0xFF
        jne floppy
        mov al, '1'
        call report
floppy:
        mov word [bp + O_CURSOR], TABLE + 48
        xor ax, ax
        int 0x16
        and dword [bp], 0
        xor dx, dx
        call boot
        jmp floppy

; Prints the error line for digit AL.
report:
        mov [digit], al
        mov si, msg_error
print:
        lodsb
        test al, al
        jz .end
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        jmp print
.end:   ret

; Boots sector [bp] of drive DL at 0000:7C00; returns only after a failure
; has been reported.
boot:
        mov [bp + O_BOOTDRIVE], dl
        call read_sector
        mov al, '2'
        jc report
        mov al, '3'
        mov di, BOOT
        cmp word [di + 510], 0xAA55
        jne report
        cmp byte [bp + O_CURSOR], (TABLE - 16) & 0xFF
        jne .go
        ; a record boot tells the loaded boot sector where it lives
        mov al, [bp + O_FLAGS]
        mov ebx, [bp]
        test al, 0x41
        jz .bit2
        mov [di + 0x1C], ebx
        test al, 0x40
        jz .bit0
        test al, 0x01
        jnz .bit2
        mov [di + 0x40], dl
        jmp .bit2
.bit0:  mov [di + 0x24], dl
.bit2:  test al, 0x04
        jz .bit7
        mov byte [di + 2], 0x0E
.bit7:  test al, 0x80
        jz .go
        mov ah, [bp + O_BYTE]
        mov [di + 0x25], ah
.go:
        jmp di

; Reads sector [bp] of drive DL: by CHS when the BIOS geometry reaches it,
; else by the extended read; five attempts, each after a reset. CF on failure.
read_sector:
        push bp
        mov ah, 0x08
        int 0x13
        push word 0
        pop es
        jc .ext
        mov bx, cx
        and bx, 0x3F                ; sectors per track
        jz .ext
        xchg cl, ch
        shr ch, 6                   ; cx = last cylinder
        movzx ax, dh
        inc ax                      ; heads
        mul bx
        xchg ax, si                 ; si = sectors per cylinder
        mov ax, [bp]
        mov dx, [bp + 2]
        cmp dx, si
        jae .ext                    ; the cylinder would not fit 16 bits
        div si                      ; ax = cylinder, dx = sector in cylinder
        cmp ax, cx
        ja .ext
        xchg ax, dx
        div bl                      ; al = head, ah = sector - 1
        mov ch, dl
        mov cl, dh
        shl cl, 6
        inc ah
        or cl, ah
        mov dh, al
        mov di, 0x0201
        jmp .attempts
.ext:
        mov dl, [bp + O_BOOTDRIVE]
        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .fail
        shr cx, 1                   ; bit 0: packet calls supported
        jnc .fail
        mov di, 0x4200
        mov si, DAP
.attempts:
        mov dl, [bp + O_BOOTDRIVE]
        mov bx, BOOT
        mov bp, 5
.again:
        xor ax, ax
        int 0x13
        mov ax, di
        int 0x13
        jnc .ok
        dec bp
        jnz .again
.fail:  stc
.ok:    pop bp
        ret

msg_error:   db 13, 10, "MBR Error "
digit:       db "0", 13, 10, "Press any key to boot from floppy...", 0

        times 415 - ($ - $$) db 0
cursor:      dw TABLE - 16
bootdrive:   db 0xFF
        ; disk address packet: size 16, 1 sector, buffer 0000:7C00
        db 16, 0
        dw 1
        dw BOOT, 0
