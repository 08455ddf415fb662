; kestrow_stub.asm --- stand-in boot manager for the rescue boot tests: its
; first sector, entered at 0000:7E03, writes "KESTROW n=<cluster> data=<sector>"
; (hexadecimal, from the stack the boot sector leaves) to the debug port and halts.
BITS 16
ORG 0x7E00
        db 0xE8, 0x13, 0x00
        xor ax, ax
        mov ds, ax
        mov si, marker
        call puts
        pop ax                  ; first cluster
        call puthex
        mov si, data
        call puts
        pop ax                  ; high word of the data start
        call puthex
        pop ax                  ; low word
        call puthex
        mov al, 10
        out 0xE9, al
.halt:  cli
        hlt
        jmp .halt
puts:   lodsb
        test al, al
        jz .end
        out 0xE9, al
        jmp puts
.end:   ret
puthex: mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   out 0xE9, al
        pop ax
        loop .digit
        ret
marker: db "KESTROW n=", 0
data:   db " data=", 0
        times 512 - ($ - $$) db 0
