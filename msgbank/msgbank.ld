/* A resource-only library: code, exports and resources, nothing else (no
   import table, no relocations, no data sections). */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    *(.text)
  }
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.data) *(.rdata) *(.bss) *(.idata*) *(.reloc) *(.comment) *(.drectve) *(.eh_frame)
  }
}
