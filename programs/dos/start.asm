; SEEDSPRT.EXE: from DOS's real mode into flat 32-bit protected mode and back.
;
; DOS loads this file as an MZ executable and starts it in real mode. The
; start-up:
;   1. checks that the processor is a 386 or later with a floating-point
;      unit, and that it runs in real mode rather than in virtual-8086 mode
;      under a memory manager;
;   2. takes the program's heap from extended memory (through the XMS
;      driver when one is loaded, else from the BIOS's count of memory above
;      1 MB) and opens the A20 gate, without which every address above 1 MB
;      would wrap around to the first 64 KB;
;   3. describes the program's segments to the processor (the global
;      descriptor table) and its interrupt handlers (the interrupt
;      descriptor table), moves the interrupt controller's eight hardware
;      interrupts away from the processor's exception vectors, and switches
;      to protected mode;
;   4. unpacks the program, clears its uninitialised data and calls it.
;
; The program then runs in one flat 4 GB address space: code, data and
; stack segments share one base, the linear address where this file was
; loaded, so that the program is linked once, at a fixed offset, wherever
; DOS puts it. Physical memory (video memory, the BIOS data area, the heap
; in extended memory) is reached at its physical address minus that base:
; offsets wrap around at 4 GB.
;
; While the program runs, the processor is switched back to real mode for
; three things: a BIOS or DOS service the program calls (dos_int), a
; hardware interrupt whose handler is the BIOS's or DOS's (the keyboard's,
; the disk's, the timer's until the program takes it), and the way out
; (dos_exit). A hardware interrupt that arrives while the processor is in
; real mode goes to the real-mode handler directly, except the timer's
; while the program owns it: that one waits, unacknowledged, until the
; processor is back in protected mode, where the program's handler runs.
;
; Every way out goes through rm_exit, which puts back the interrupt
; controller, the timer, the interrupt vectors, the A20 gate and the text
; mode before it returns to DOS with the exit code.
;
; Assembled with nasm -f bin; the build defines
;   PACKED      the packed program (unpack.cpp's format)
;   IMAGE_SIZE  the unpacked program's length in bytes
;   IMAGE_MEM   the bytes it needs in all: program, data and stack
;   HEAP_KB     the extended memory it takes, in kilobytes

        cpu     386
%ifdef MAP_FILE
        [map symbols MAP_FILE]
%endif

IMAGE_OFFSET    equ 11000h      ; where the program is linked (link.ld)
IDT_OFFSET      equ 10000h      ; 256 gates of 8 bytes
RM_STACK_SEG    equ 1000h       ; real-mode stack: segment base + 10000h ..
RM_STACK_TOP    equ 1000h       ;   .. 11000h, after the interrupt table
PIC_BASE        equ 78h         ; the master controller's IRQ 0-7 while we run

SEL_CODE32      equ 08h
SEL_DATA32      equ 10h
SEL_CODE16      equ 18h
SEL_DATA16      equ 20h
SEL_STACK16     equ 28h

; --- The MZ header -----------------------------------------------------------

        section head start=0 vstart=0
LOAD_SIZE       equ load_end - load_start
FILE_SIZE       equ LOAD_SIZE + 32
; Memory beyond the loaded bytes: up to the end of the program's data.
EXTRA_PARAS     equ (IMAGE_OFFSET + IMAGE_MEM - LOAD_SIZE + 15) / 16

        db      'MZ'
        dw      FILE_SIZE % 512         ; bytes in the last 512-byte page
        dw      (FILE_SIZE + 511) / 512 ; pages in the file
        dw      0                       ; relocations: none
        dw      2                       ; header paragraphs
        dw      EXTRA_PARAS             ; minimum memory after the load
        dw      EXTRA_PARAS             ; maximum: no more than that
        dw      RM_STACK_SEG            ; SS, relative to the load segment
        dw      RM_STACK_TOP            ; SP
        dw      0                       ; checksum
        dw      start                   ; IP
        dw      0                       ; CS, relative to the load segment
        dw      1Ch                     ; relocation table offset
        dw      0                       ; overlay number
        dw      0, 0

; --- Real mode: checks and set-up --------------------------------------------

        section load follows=head vstart=0
load_start:
        bits    16

start:
        mov     ax, cs
        mov     ds, ax
        mov     [psp_seg], es
        mov     [rm_seg], ax
        mov     si, hooked
.handler_segments:
        mov     [si + 3], ax
        add     si, HOOK_SIZE
        cmp     byte [si], 0FFh
        jne     .handler_segments

        ; A 386? The 8086 keeps FLAGS bits 12-15 set, the 286 in real mode
        ; keeps them clear; only a 386 lets a program change them.
        pushf
        pop     ax
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        je      .no386
        mov     ax, 7000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 7000h
        jnz     .is386
.no386: mov     dx, msg_no386
        jmp     fail

.is386: ; A floating-point unit? FNINIT clears its status word, and its
        ; control word then reads 037Fh; without one both stay as they were.
        fninit
        mov     word [scratch], 5A5Ah
        fnstsw  [scratch]
        cmp     word [scratch], 0
        jne     .nofpu
        fnstcw  [scratch]
        mov     ax, [scratch]
        and     ax, 103Fh
        cmp     ax, 003Fh
        je      .fpu
.nofpu: mov     dx, msg_nofpu
        jmp     fail

.fpu:   ; Real mode, or virtual-8086 mode under a memory manager? The
        ; machine status word shows the protection bit either way.
        smsw    ax
        test    al, 1
        jz      .real
        mov     dx, msg_v86
        jmp     fail

.real:  call    take_extended_memory
        jc      fail
        call    open_a20
        jc      fail

        ; The linear address of this segment: the base of every selector.
        xor     eax, eax
        mov     ax, cs
        shl     eax, 4
        mov     [base], eax
        mov     ebx, eax
        mov     si, gdt + SEL_CODE32
        mov     cx, 5
.bases: mov     [si + 2], bx            ; base bits 0-15
        ror     ebx, 16
        mov     [si + 4], bl            ; bits 16-23
        mov     [si + 7], bh            ; bits 24-31
        ror     ebx, 16
        add     si, 8
        loop    .bases
        lea     ebx, [eax + RM_STACK_SEG * 16]
        mov     si, gdt + SEL_STACK16
        mov     [si + 2], bx
        shr     ebx, 16
        mov     [si + 4], bl
        lea     ebx, [eax + gdt]
        mov     [gdtr + 2], ebx
        lea     ebx, [eax + IDT_OFFSET]
        mov     [pm_idtr + 2], ebx
        movzx   ebx, word [psp_seg]
        shl     ebx, 4
        mov     [info_psp], ebx

        call    build_idt
        call    swap_vectors

        cli
        ; The timer's channel 2 counts down from 65,536 over and over
        ; (mode 2), gate on, speaker off: the program reads it as its clock
        ; for steps shorter than a display frame.
        in      al, 61h
        mov     [saved_61], al
        and     al, 0FCh
        or      al, 01h                 ; gate on, speaker off
        out     61h, al
        mov     al, 0B4h                ; channel 2, low then high byte, mode 2
        out     43h, al
        xor     al, al                  ; count 0: 65,536
        out     42h, al
        out     42h, al

        ; The master interrupt controller sends IRQ 0-7 to vectors 08h-0Fh,
        ; where protected mode has its exceptions (double fault, general
        ; protection fault, ...). Initialised again, it sends them to
        ; PIC_BASE onwards; its mask is kept.
        in      al, 21h
        mov     [saved_mask], al
        mov     bl, PIC_BASE
        call    program_pic

        ; Into protected mode. The far jump loads the 32-bit code selector
        ; and empties the prefetch queue of real-mode instructions.
        o32 lgdt [gdtr]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     dword SEL_CODE32:pm_start

; fail: prints the $-terminated line at DS:DX and ends with exit code 1.
fail:   mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; --- Extended memory ---------------------------------------------------------

; Takes HEAP_KB of extended memory: an XMS block when an XMS driver is
; loaded (locked, so that its address holds), else the memory above 1 MB
; that the BIOS reports. CF and DX = message on failure.
take_extended_memory:
        mov     ax, 4300h
        int     2Fh
        cmp     al, 80h
        jne     .bios
        mov     ax, 4310h
        int     2Fh
        mov     [xms_entry], bx
        mov     [xms_entry + 2], es
        mov     ah, 09h                 ; allocate DX kilobytes
        mov     dx, HEAP_KB
        call    far [xms_entry]
        test    ax, ax
        jz      .short
        mov     [xms_handle], dx
        mov     ah, 0Ch                 ; lock: DX:BX = its linear address
        call    far [xms_entry]
        test    ax, ax
        jz      .short_free
        mov     [info_heap], bx
        mov     [info_heap + 2], dx
        mov     byte [xms_state], 1
        clc
        ret
.short_free:
        mov     ah, 0Ah
        mov     dx, [xms_handle]
        call    far [xms_entry]
.short: mov     dx, msg_memory
        stc
        ret
.bios:  mov     ah, 88h                 ; kilobytes above 1 MB
        int     15h
        jc      .short
        cmp     ax, HEAP_KB
        jb      .short
        mov     dword [info_heap], 100000h
        clc
        ret

; Opens the A20 gate: through the XMS driver when there is one, else the
; BIOS (INT 15h, 2401h), the fast gate of port 92h or the keyboard
; controller, whichever works first. CF and DX = message on failure.
open_a20:
        call    a20_open
        jc      .try
        mov     byte [a20_how], 0       ; it was open already
        clc
        ret
.try:   cmp     byte [xms_state], 0
        je      .bios
        mov     ah, 05h                 ; local enable
        call    far [xms_entry]
        mov     byte [a20_how], 1
        jmp     .check
.bios:  mov     ax, 2401h
        int     15h
        mov     byte [a20_how], 2
        call    a20_open
        jnc     .done
        in      al, 92h
        or      al, 02h
        and     al, 0FEh                ; bit 0 would reset the machine
        out     92h, al
        mov     byte [a20_how], 3
        call    a20_open
        jnc     .done
        mov     bl, 0DFh                ; output port: A20 on
        call    kbc_output
        mov     byte [a20_how], 4
.check: call    a20_open
        jnc     .done
        mov     dx, msg_a20
        stc
        ret
.done:  clc
        ret

; CF clear when the A20 gate is open: then 0000:0500h and FFFF:0510h are
; different bytes, not one.
a20_open:
        push    ds
        push    es
        xor     ax, ax
        mov     ds, ax
        dec     ax
        mov     es, ax
        mov     al, [0500h]
        mov     ah, al
        not     ah
        xchg    ah, [es:0510h]
        cmp     al, [0500h]             ; unchanged: two bytes, gate open
        xchg    ah, [es:0510h]
        pop     es
        pop     ds
        je      .open
        stc
        ret
.open:  clc
        ret

; Writes BL to the keyboard controller's output port (bit 1: A20).
kbc_output:
        call    kbc_wait
        mov     al, 0D1h
        out     64h, al
        call    kbc_wait
        mov     al, bl
        out     60h, al
kbc_wait:
        in      al, 64h
        test    al, 02h
        jnz     kbc_wait
        ret

; Closes the A20 gate again the way open_a20 opened it.
close_a20:
        mov     al, [a20_how]
        cmp     al, 1
        jne     .bios
        mov     ah, 06h                 ; local disable
        jmp     far_xms
.bios:  cmp     al, 2
        jne     .fast
        mov     ax, 2400h
        int     15h
        ret
.fast:  cmp     al, 3
        jne     .kbc
        in      al, 92h
        and     al, 0FCh
        out     92h, al
        ret
.kbc:   cmp     al, 4
        jne     .none
        mov     bl, 0DDh
        jmp     kbc_output
.none:  ret
far_xms:
        call    far [xms_entry]
        ret

; --- Interrupt vectors and the interrupt controller --------------------------

; Programs the master controller: edge-triggered, cascaded with the slave
; on IRQ 2, IRQ 0-7 at vectors BL..BL+7, 8086 mode; then its saved mask.
program_pic:
        mov     al, 11h
        out     20h, al
        call    io_delay
        mov     al, bl
        out     21h, al
        call    io_delay
        mov     al, 04h
        out     21h, al
        call    io_delay
        mov     al, 01h
        out     21h, al
        call    io_delay
        mov     al, [saved_mask]
        out     21h, al
io_delay:
        out     80h, al
        ret

; The real-mode vectors the program replaces, with their handlers here:
; Ctrl-Break (1Bh), DOS's Ctrl-C (23h) and critical error (24h) handlers,
; and the master controller's IRQ 0-7 at their new place. Each vector is
; exchanged with the far pointer kept beside it: the first exchange puts
; the handlers in and keeps the vectors as they were, the second puts
; those back.
swap_vectors:
        push    es
        xor     ax, ax
        mov     es, ax
        mov     si, hooked
.next:  movzx   bx, byte [si]
        cmp     bl, 0FFh
        je      .done
        shl     bx, 2
        mov     eax, [si + 1]
        xchg    eax, [es:bx]
        mov     [si + 1], eax
        add     si, HOOK_SIZE
        jmp     .next
.done:  pop     es
        ret

%macro HOOK 2                           ; vector, handler
        db      %1
        dw      %2, 0                   ; its segment: set at the start
%endmacro
HOOK_SIZE       equ 5
hooked: HOOK    1Bh, rm_break
        HOOK    23h, rm_break
        HOOK    24h, rm_critical
%assign irq 0
%rep 8
        HOOK    PIC_BASE + irq, rm_irq %+ irq
%assign irq irq + 1
%endrep
        db      0FFh

; The real-mode handlers. An IRQ at its moved vector goes on to the vector
; DOS and the BIOS know it by; the timer's waits while the program owns it
; (it stays in service at the controller, which holds back every other
; interrupt until the program's handler has acknowledged it).
rm_irq0:
        cmp     byte [cs:timer_owned], 0
        jne     .defer
        int     08h
        iret
.defer: mov     byte [cs:timer_pending], 1
        iret
%assign irq 1
%rep 7
rm_irq %+ irq:
        int     08h + irq
        iret
%assign irq irq + 1
%endrep

; Ctrl-Break and Ctrl-C: noted for the program, which looks at the flag in
; its waits; DOS carries on.
rm_break:
        mov     byte [cs:break_flag], 1
        iret

; A critical error (a full disk, a drive not ready) fails the DOS call
; that met it instead of asking Abort, Retry, Fail.
rm_critical:
        mov     al, 3
        iret

; Fills the interrupt descriptor table: exceptions 00h-1Fh and every
; unexpected vector to the fault handler, the master's IRQs at PIC_BASE and
; the slave's at 70h-77h to their handlers below.
build_idt:
        push    es
        mov     ax, cs
        add     ax, IDT_OFFSET / 16
        mov     es, ax
        xor     di, di
        xor     cx, cx
.gate:  mov     ax, unexpected
        cmp     cx, 20h
        jae     .irq
        imul    ax, cx, FAULT_STUB
        add     ax, faults
        jmp     .put
.irq:   mov     bx, cx
        sub     bx, PIC_BASE
        cmp     bx, 8
        jb      .master
        mov     bx, cx
        sub     bx, 70h - 8
        cmp     bx, 16
        jae     .put
        cmp     bx, 8
        jb      .put
.master:
        imul    ax, bx, IRQ_STUB
        add     ax, irqs
.put:   stosw                           ; offset 0-15
        mov     ax, SEL_CODE32
        stosw
        mov     ax, 8E00h               ; present, ring 0, 32-bit interrupt gate
        stosw
        xor     ax, ax                  ; offset 16-31: all of it is below 64 KB
        stosw
        inc     cx
        cmp     cx, 256
        jb      .gate
        pop     es
        ret

; --- The way out ---------------------------------------------------------------

; Real mode, DS = CS, exit code in exit_code: puts the machine back as DOS
; had it and ends the program.
rm_exit:
        cli
        mov     bl, 08h                 ; the controller back at 08h-0Fh
        call    program_pic
        mov     al, 36h                 ; timer channel 0: mode 3, 18.2 Hz
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        in      al, 61h                 ; speaker gate as it was
        and     al, 0FCh
        mov     ah, [saved_61]
        and     ah, 03h
        or      al, ah
        out     61h, al
        call    swap_vectors
        sti

        cmp     byte [fault_vector], 0FFh
        je      .text
        call    silence_opl2
.text:  push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:49h]            ; the BIOS's video mode
        pop     es
        cmp     al, 3
        je      .said
        cmp     al, 7
        je      .said
        mov     ax, 0003h
        int     10h
.said:  cmp     byte [fault_vector], 0FFh
        je      .memory
        mov     al, [fault_vector]
        mov     si, msg_fault_hex
        call    hex_byte
        mov     si, msg_fault_at
        mov     al, [fault_address + 3]
        call    hex_byte
        mov     al, [fault_address + 2]
        call    hex_byte
        mov     al, [fault_address + 1]
        call    hex_byte
        mov     al, [fault_address]
        call    hex_byte
        mov     dx, msg_fault
        mov     ah, 09h
        int     21h

.memory:
        call    close_a20
        cmp     byte [xms_state], 0
        je      .dos
        mov     ah, 0Dh                 ; unlock
        mov     dx, [xms_handle]
        call    far [xms_entry]
        mov     ah, 0Ah                 ; free
        mov     dx, [xms_handle]
        call    far [xms_entry]
.dos:   mov     ah, 4Ch
        mov     al, [exit_code]
        int     21h

; Writes AL as two hex digits at DS:SI.
hex_byte:
        mov     ah, al
        shr     al, 4
        call    .digit
        mov     al, ah
        and     al, 0Fh
.digit: add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   mov     [si], al
        inc     si
        ret

; A program stopped by a fault may leave notes sounding: every channel's
; key off and the rhythm section off, with the card's bus delays.
silence_opl2:
        mov     bl, 0B0h
.key:   xor     bh, bh
        call    opl2_write
        inc     bl
        cmp     bl, 0B9h
        jb      .key
        mov     bl, 0BDh
opl2_write:                             ; BL = register, BH = value
        mov     dx, 388h
        mov     al, bl
        out     dx, al
        mov     cx, 6
.d1:    in      al, dx
        loop    .d1
        inc     dx
        mov     al, bh
        out     dx, al
        dec     dx
        mov     cx, 35
.d2:    in      al, dx
        loop    .d2
        ret

; --- Switching between the modes ------------------------------------------------

; From protected mode to real mode: through a 16-bit protected-mode
; segment, so that every segment register's hidden limit is 64 KB and its
; attributes those of real mode, then with the protection bit cleared and
; a far jump that loads CS with a real-mode segment; then DS and ES are
; this segment, SS:SP the real-mode stack. Interrupts are off.
%macro TO_REAL_MODE 0
        jmp     SEL_CODE16:%%pm16
        bits    16
%%pm16: mov     ax, SEL_STACK16
        mov     ss, ax
        mov     sp, RM_STACK_TOP
        mov     ax, SEL_DATA16
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        lidt    [rm_idtr]
        mov     eax, cr0
        and     al, 0FEh
        mov     cr0, eax
        mov     word [rm_target], %%rm
        jmp     far [rm_target]
%%rm:   mov     ax, cs
        mov     ds, ax
        mov     es, ax
        add     ax, RM_STACK_SEG
        mov     ss, ax
%endmacro

; And back: the protection bit set, a far jump to the 32-bit code
; selector, every segment register loaded with the flat data selector, the
; protected-mode stack and interrupt table back.
%macro TO_PROTECTED_MODE 0
        cli
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     dword SEL_CODE32:%%pm32
        bits    32
%%pm32: mov     ax, SEL_DATA32
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     esp, [pm_esp]
        lidt    [pm_idtr]
%endmacro

        bits    32

; Calls real-mode interrupt AL with the registers of rm_regs when AH is
; 1 (a service: the registers come back in rm_regs), or with whatever the
; registers hold when AH is 0 (a reflected hardware interrupt). Keeps the
; caller's interrupt flag; runs the program's timer handler if the timer
; interrupted it in real mode.
call_real:
        pushfd
        cli
        mov     [rm_vector], ax
        mov     [pm_esp], esp
        TO_REAL_MODE
        ; An INT, by hand: the flags and a return address on the stack,
        ; then the vector's handler through a far return.
        pushf
        push    cs
        push    .back
        xor     bx, bx
        mov     es, bx
        mov     bl, [rm_vector]
        shl     bx, 2
        push    word [es:bx + 2]
        push    word [es:bx]
        cmp     byte [rm_vector + 1], 0
        je      .call
        mov     eax, [rm_regs.eax]
        mov     ebx, [rm_regs.ebx]
        mov     ecx, [rm_regs.ecx]
        mov     edx, [rm_regs.edx]
        mov     esi, [rm_regs.esi]
        mov     edi, [rm_regs.edi]
        mov     es, [rm_regs.es]
        mov     ds, [rm_regs.ds]
.call:  retf
.back:  pushf
        push    ds
        push    cs
        pop     ds
        cmp     byte [rm_vector + 1], 0
        je      .keep
        mov     [rm_regs.eax], eax
        mov     [rm_regs.ebx], ebx
        mov     [rm_regs.ecx], ecx
        mov     [rm_regs.edx], edx
        mov     [rm_regs.esi], esi
        mov     [rm_regs.edi], edi
        mov     [rm_regs.es], es
        pop     word [rm_regs.ds]
        pop     word [rm_regs.flags]
        jmp     .up
.keep:  add     sp, 4
.up:    TO_PROTECTED_MODE
        cmp     byte [timer_pending], 0
        je      .done
        mov     byte [timer_pending], 0
        pushad
        cld
        call    [timer_slot]
        popad
.done:  popfd
        ret

; void dos_int(uint8_t vector): a BIOS or DOS service with rm_regs (cdecl).
dos_int:
        pushad
        mov     al, [esp + 36]
        mov     ah, 1
        call    call_real
        popad
        ret

; void dos_reflect(uint8_t vector): the real-mode handler of a hardware
; interrupt, called from the program's own handler to chain to it.
dos_reflect:
        pushad
        mov     al, [esp + 36]
        mov     ah, 0
        call    call_real
        popad
        ret

; [[noreturn]] void dos_exit(int code)
dos_exit:
        mov     eax, [esp + 4]
        mov     [exit_code], al
leave_pm:
        cli
        TO_REAL_MODE
        jmp     rm_exit
        bits    32

; Protected-mode interrupt handlers. IRQ 0 runs the program's handler when
; it has installed one; every other IRQ, and IRQ 0 before and after, goes
; to its real-mode handler.
irqs:
%assign irq 0
%rep 16
%if irq < 8
        push    strict byte 08h + irq
%else
        push    strict byte 70h + irq - 8
%endif
        jmp     strict near reflect
%assign irq irq + 1
%endrep
IRQ_STUB        equ 7

reflect:
        cmp     byte [esp], 08h
        jne     .down
        cmp     dword [timer_slot], 0
        je      .down
        pushad                          ; the program's timer handler
        cld
        call    [timer_slot]
        popad
        add     esp, 4
        iretd
.down:  pushad
        mov     al, [esp + 32]
        mov     ah, 0
        call    call_real
        popad
        add     esp, 4
        iretd

; A processor exception, or an interrupt nothing expects: the program
; cannot go on. The way out says which one it was.
faults:
%assign vector 0
%rep 32
        push    strict byte vector
        jmp     strict near fault
%assign vector vector + 1
%endrep
FAULT_STUB      equ 7
unexpected:
        push    strict byte -2          ; FEh
fault:  mov     ax, SEL_DATA32
        mov     ds, ax
        mov     al, [esp]
        mov     [fault_vector], al
        ; Where it happened: above the vector, the error code that some
        ; exceptions push (08h, 0Ah-0Eh, 11h), then the return address.
        mov     ebx, [esp + 4]
        cmp     al, 08h
        je      .code
        cmp     al, 11h
        je      .code
        cmp     al, 0Ah
        jb      .where
        cmp     al, 0Eh
        ja      .where
.code:  mov     ebx, [esp + 8]
.where: mov     [fault_address], ebx
        mov     byte [exit_code], 255
        jmp     leave_pm

; --- Protected mode: unpacking and starting the program ------------------------

pm_start:
        mov     ax, SEL_DATA32
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     esp, RM_STACK_SEG * 16 + RM_STACK_TOP   ; the real-mode stack, for now
        lidt    [pm_idtr]
        cld

        ; The packed program: a sequence of groups, each a byte of eight
        ; flags (lowest bit first) and eight items: a 0 flag copies one
        ; byte, a 1 flag copies an earlier stretch of the output, named by
        ; two bytes: the distance back (1-4096) in the low 12 bits and the
        ; length (3-17) in the top 4; a top 4 of 15 takes the length, 18
        ; or more, from one more byte (+ 18).
unpack_start:
        mov     esi, packed
        mov     edi, IMAGE_OFFSET
        mov     ebx, IMAGE_OFFSET + IMAGE_SIZE
.group: cmp     edi, ebx
        jae     .unpacked
        lodsb
        mov     dl, al
        mov     dh, 8
.item:  cmp     edi, ebx
        jae     .unpacked
        shr     dl, 1
        jc      .match
        movsb
        jmp     .next
.match: lodsw
        movzx   ecx, ax
        shr     ecx, 12
        and     eax, 0FFFh
        inc     eax
        add     ecx, 3
        cmp     ecx, 18
        jb      .copy
        movzx   ecx, byte [esi]
        inc     esi
        add     ecx, 18
.copy:  push    esi
        mov     esi, edi
        sub     esi, eax
        rep movsb
        pop     esi
.next:  dec     dh
        jnz     .item
        jmp     .group
.unpacked:
unpack_end:
        mov     edi, IMAGE_OFFSET + IMAGE_SIZE
        mov     ecx, IMAGE_MEM - IMAGE_SIZE
        xor     al, al
        rep stosb

        ; Double precision for the FPU's sums, products and quotients, as
        ; the program's arithmetic is written for; every exception masked.
        fninit
        fldcw   [fpu_control]
        mov     esp, IMAGE_OFFSET + IMAGE_MEM
        sti
        push    startup_info
        call    IMAGE_OFFSET
        push    0
        call    dos_exit

; --- Data --------------------------------------------------------------------

        align   4
; What the program is told (platform/dos/startup.h).
startup_info:
base:           dd      0               ; linear address of offset 0
info_psp:       dd      0               ; linear address of the PSP
info_heap:      dd      0               ; linear address of the heap
                dd      HEAP_KB * 1024  ; its size
                dd      dos_int
                dd      dos_reflect
                dd      dos_exit
                dd      rm_regs
                dd      timer_slot
                dd      timer_owned
                dd      break_flag

rm_regs:
.eax:           dd      0
.ebx:           dd      0
.ecx:           dd      0
.edx:           dd      0
.esi:           dd      0
.edi:           dd      0
.ds:            dw      0
.es:            dw      0
.flags:         dw      0
                dw      0

timer_slot:     dd      0               ; the program's IRQ 0 handler, or 0
pm_esp:         dd      0
fault_address:  dd      0
xms_entry:      dd      0
rm_target:      dw      0               ; far jump into real mode
rm_seg:         dw      0
rm_vector:      dw      0
psp_seg:        dw      0
xms_handle:     dw      0
scratch:        dw      0
fpu_control:    dw      027Fh
timer_owned:    db      0
timer_pending:  db      0
break_flag:     db      0
xms_state:      db      0
a20_how:        db      0
saved_mask:     db      0
saved_61:       db      0
exit_code:      db      0
fault_vector:   db      0FFh

        align   8
gdt:            dq      0
                dw      0FFFFh, 0, 9A00h, 00CFh         ; 08h code, 32-bit, 4 GB
                dw      0FFFFh, 0, 9200h, 00CFh         ; 10h data, 4 GB
                dw      0FFFFh, 0, 9A00h, 0000h         ; 18h code, 16-bit, 64 KB
                dw      0FFFFh, 0, 9200h, 0000h         ; 20h data, 64 KB
                dw      0FFFFh, 0, 9200h, 0000h         ; 28h real-mode stack, 64 KB
gdtr:           dw      6 * 8 - 1
                dd      0
pm_idtr:        dw      256 * 8 - 1
                dd      0
rm_idtr:        dw      3FFh
                dd      0

msg_no386:      db      'Seed Sprout needs a 386 or later.', 13, 10, '$'
msg_nofpu:      db      'Seed Sprout needs a floating-point unit (a 387 or a 486DX).', 13, 10, '$'
msg_v86:        db      'The processor is in virtual 8086 mode: start Seed Sprout without EMM386 or another memory manager.', 13, 10, '$'
msg_memory:     db      'Seed Sprout needs ', '0' + HEAP_KB / 100, '0' + HEAP_KB / 10 % 10, '0' + HEAP_KB % 10, ' KB of free extended memory.', 13, 10, '$'
msg_a20:        db      'Seed Sprout cannot open the A20 gate.', 13, 10, '$'
msg_fault:      db      'Seed Sprout stopped: processor exception '
msg_fault_hex:  db      '00h at '
msg_fault_at:   db      '00000000h.', 13, 10, '$'

packed:         incbin  PACKED
load_end:
