// The BASS library and its SSL add-on, carried byte for byte as read-only
// data: `name` is the exported array, `nameSize` (hidden) its length.
.macro embed name, path
  .section .rodata.\name, "a", %progbits
  .balign 16
  .globl \name
  .type \name, %object
\name:
  .incbin "\path"
.L\name\()_end:
  .size \name, .L\name\()_end - \name
  .balign 8
  .globl \name\()Size
  .hidden \name\()Size
  .type \name\()Size, %object
\name\()Size:
  .quad .L\name\()_end - \name
  .size \name\()Size, 8
.endm

embed bassData, SONARCH_BASS_IMAGE
embed bass_sslData, SONARCH_BASS_SSL_IMAGE

.section .note.GNU-stack, "", %progbits
