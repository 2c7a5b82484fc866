; Prints the BIOS's current video mode (the byte at 0040:0049) as two hex
; digits and a line end: "03" is colour text mode, "13" is 320 x 200.
        bits 16
        org 100h

        push ds
        mov ax, 40h
        mov ds, ax
        mov bl, [49h]
        pop ds
        mov al, bl
        shr al, 4
        call hex
        mov al, bl
        and al, 0Fh
        call hex
        mov ah, 09h
        mov dx, crlf
        int 21h
        mov ax, 4C00h
        int 21h

hex:    add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:   mov dl, al
        mov ah, 02h
        int 21h
        ret

crlf:   db 13, 10, '$'
