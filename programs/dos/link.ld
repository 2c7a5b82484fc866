/* The program's layout in its flat address space: linked at 11000h, above
   the start-up (offset 0), its interrupt table (10000h) and its real-mode
   stack (10800h-10FFFh). The start-up unpacks the program's bytes there
   (code, constants, data), clears what follows (uninitialised data) and
   starts it at its first byte, with the stack at the end. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(DosEntry)

SECTIONS
{
  . = 0x11000;
  .text : {
    *(.text.DosEntry)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_file_end = .;
  .bss (NOLOAD) : {
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    . += 16384;               /* the stack */
  }
  __image_end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}
