; cdboot_stub.asm --- stand-in CD boot program for the rescue CD tests: 2048
; bytes loaded at 0000:7C00; writes "CDBOOT <decimal of bytes 12-15>" (its own
; first sector, set by the CD writer) to the debug port and the screen, then halts.
BITS 16
CPU 386
ORG 0x7C00
        jmp short start
        times 12 - ($ - $$) db 0
lba:    dd 0
start:  xor ax, ax
        mov ds, ax
        mov si, marker
        call puts
        mov eax, [lba]
        xor cx, cx
        mov ebx, 10
.div:   xor edx, edx
        div ebx
        push dx
        inc cx
        test eax, eax
        jnz .div
.emit:  pop ax
        add al, '0'
        call putc
        loop .emit
        mov al, 10
        call putc
.halt:  cli
        hlt
        jmp .halt
puts:   lodsb
        test al, al
        jz .end
        call putc
        jmp puts
.end:   ret
putc:   out 0xE9, al
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        ret
marker: db "CDBOOT ", 0
        times 2048 - ($ - $$) db 0
