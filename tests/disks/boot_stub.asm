; boot_stub.asm --- test boot sector: writes "OK" to the debug port, then ends the machine
bits 16
org 0x7c00
        mov dx, 0xE9
        mov al, 'O'
        out dx, al
        mov al, 'K'
        out dx, al
        mov dx, 0xF4            ; isa-debug-exit
        xor al, al
        out dx, al
        cli
        hlt
        times 510 - ($ - $$) db 0
        dw 0xAA55
