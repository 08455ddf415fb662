; fat32_boot.asm --- FAT32 boot sector of the rescue start on Windows 9x
;
; The installer copies bytes 0-10 (jump, OEM name) and 90-509 (code and data)
; over the loader partition's own boot sector, keeping its parameter block
; (11-89), and stores the partition's start as hidden sectors. The copy is
; started from an absolute sector by the loader master boot record.
;
; Loaded at 0000:7C00 with the boot drive in DL. Follows the root directory's
; cluster chain, finds the file named at 440 ("KESTROW SYS", which the
; installer renames), reads its first sector to 0000:7E00, checks its first
; bytes (E8 13) and jumps to 0000:7E03 with the stack the FAT12/16 boot sector
; leaves, from the top: the file's first cluster (low word), the high and the
; low word of the data area's first sector, the vector 1Eh (offset, segment)
; and the boot drive. Any failure prints the message, waits for a key and
; hands back to the BIOS (INT 19h).

BITS 16
CPU 386
%include "print_and_wait.inc"

ORG 0x7C00

BPB_SPC     equ 0x0D        ; sectors per cluster (byte)
BPB_RESV    equ 0x0E        ; reserved sectors
BPB_FATS    equ 0x10        ; number of FATs (byte)
BPB_HIDDEN  equ 0x1C        ; hidden sectors (dword)
BPB_FATSZ   equ 0x24        ; sectors per FAT (dword)
BPB_ROOT    equ 0x2C        ; first cluster of the root directory (dword)

BUFFER      equ 0x7E00
FAT_BUFFER  equ 0x8000
VAR_FAT     equ 0x0504      ; dword: first sector of the FAT
VAR_DATA    equ 0x0508      ; dword: first sector of cluster 2
PACKET      equ 0x0510

        jmp short start
        nop
        db "KESTROW0"
        times 96 - ($ - $$) db 0

start:                          ; offset 96
        xor ax, ax
        mov ds, ax
        mov es, ax
        cli
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov bp, sp
        push dx                         ; [bp-2] boot drive
        push word [0x1E * 4 + 2]        ; [bp-4] vector 1Eh segment
        push word [0x1E * 4]            ; [bp-6] offset
        xor ax, ax
        mov es, ax
        movzx eax, word [bp + BPB_RESV]
        add eax, [bp + BPB_HIDDEN]
        mov [VAR_FAT], eax
        mov eax, [bp + BPB_FATSZ]
        movzx ecx, byte [bp + BPB_FATS]
        mul ecx
        add eax, [VAR_FAT]
        mov [VAR_DATA], eax
        mov eax, [bp + BPB_ROOT]

.cluster:                               ; EAX: a cluster of the root directory
        push eax
        call cluster_sector
        movzx cx, byte [bp + BPB_SPC]
.next_sector:
        mov bx, BUFFER
        call read_sector
        jc fail
        mov di, bx
.next_entry:
        cmp byte [di], 0                ; end of the directory
        je fail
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
        pop eax
        ; Next cluster: entry EAX of the FAT.
        push eax
        shr eax, 7
        add eax, [VAR_FAT]
        mov bx, FAT_BUFFER
        call read_sector
        jc fail
        pop si
        pop ax                          ; high word, dropped
        and si, 0x7F
        shl si, 2
        mov eax, [FAT_BUFFER + si]
        and eax, 0x0FFFFFFF
        jmp short .cluster

found:
        mov sp, 0x7C00 - 6
        mov ax, [di + 20]
        shl eax, 16
        mov ax, [di + 26]
        push ax
        call cluster_sector
        mov bx, BUFFER
        call read_sector
        jc fail
        cmp word [bx], 0x13E8
        jne fail
        pop cx
        mov ebx, [VAR_DATA]
        ror ebx, 16                     ; high word of the data start on top
        push ebx
        push cx
        jmp 0:BUFFER + 3

; First sector of cluster EAX (2 up to the FAT's end marks); fails otherwise.
cluster_sector:
        dec eax
        dec eax
        cmp eax, 0x0FFFFFF5
        jae fail
        movzx edx, byte [bp + BPB_SPC]
        mul edx
        add eax, [VAR_DATA]
        ret

fail:
        PRINT_AND_WAIT message, 0x19

; Reads sector EAX to 0000:BX with the BIOS's extended read (FAT32 volumes
; lie where CHS may not reach), up to 5 tries with a drive reset between them.
; Keeps every register; CF set on failure.
read_sector:
        pushad
        mov di, 5
.try:
        pushad
        mov dl, [bp-2]
        mov si, PACKET
        mov dword [si], 0x00010010      ; size 16, one sector
        mov [si + 4], bx
        mov [si + 6], es
        mov [si + 8], eax
        mov dword [si + 12], 0
        mov ah, 0x42
        int 0x13
        popad
        jnc .ok
        pushad
        mov dl, [bp-2]
        xor ax, ax
        int 0x13
        popad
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
