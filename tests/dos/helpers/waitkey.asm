; Says whether keystrokes were left waiting in the BIOS's keyboard buffer
; ("left: SSCC", the first one's scan code and character in hex, or
; "left: none"), takes them, then waits for a new key.
        bits 16
        org 100h

        mov ah, 09h
        mov dx, left
        int 21h
        mov ah, 01h
        int 16h
        jz .none
        xor ah, ah
        int 16h
        mov bx, ax
        mov cx, 4
.digit: rol bx, 4
        mov dl, bl
        and dl, 0Fh
        add dl, '0'
        cmp dl, '9'
        jbe .out
        add dl, 'A' - '9' - 1
.out:   mov ah, 02h
        int 21h
        loop .digit
.drain: mov ah, 01h
        int 16h
        jz .wait
        xor ah, ah
        int 16h
        jmp .drain
.none:  mov ah, 09h
        mov dx, none
        int 21h
.wait:  mov ah, 09h
        mov dx, crlf
        int 21h
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h

left:   db 'left: $'
none:   db 'none$'
crlf:   db 13, 10, '$'
