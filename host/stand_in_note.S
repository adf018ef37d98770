// Marks a library as one of Sonarch's stand-ins: an ELF note, owner
// "Sonarch", type 1, "stand-in". The image check finds it, so that an
// Android build never ships a stand-in BASS by mistake.
  .section .note.sonarch.stand_in, "a", %note
  .balign 4
  .long 2f - 1f // owner's length, with its terminating zero
  .long 4f - 3f // description's length
  .long 1
1:
  .asciz "Sonarch"
2:
  .balign 4
3:
  .asciz "stand-in"
4:
  .balign 4

.section .note.GNU-stack, "", %progbits
