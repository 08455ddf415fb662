; loader_stub.asm --- stand-in boot manager of three sectors for the rescue
; start tests: entered at 0000:7E03, it runs code from its last sector (so
; every sector must have been loaded in order) and writes
; "KESTROW map=<header sector> list=<list sector> drive=<DL>" (hexadecimal, the
; boot record's patched fields at 7C00 + 208) to the debug port, then halts.
BITS 16
ORG 0x7E00
        db 0xE8, 0x13, 0x00
        jmp last
        times 512 - ($ - $$) db 0x11
        times 1024 - ($ - $$) db 0x22
last:   xor ax, ax
        mov ds, ax
        mov bl, dl
        mov si, marker
        call puts
        mov eax, [0x7C00 + 208]
        call puthex32
        mov si, list
        call puts
        mov eax, [0x7C00 + 212]
        call puthex32
        mov si, drive
        call puts
        mov al, bl
        shl eax, 24
        mov cx, 2
        call digits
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
puthex32:
        mov cx, 8
digits: rol eax, 4
        push eax
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   out 0xE9, al
        pop eax
        loop digits
        ret
marker: db "KESTROW map=", 0
list:   db " list=", 0
drive:  db " drive=", 0
        times 1536 - ($ - $$) db 0
