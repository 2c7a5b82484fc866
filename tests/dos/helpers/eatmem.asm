; EATMEM N: stays resident holding about N KB of conventional memory, so
; that the next program starts with that much less (a large TSR).
        bits 16
        org 100h

        mov si, 81h
        xor dx, dx
.skip:  lodsb
        cmp al, ' '
        je .skip
.digit: sub al, '0'
        cmp al, 9
        ja .keep
        imul dx, dx, 10
        movzx ax, al
        add dx, ax
        lodsb
        jmp .digit
.keep:  shl dx, 6                       ; KB to 16-byte paragraphs
        mov ax, 3100h
        int 21h
