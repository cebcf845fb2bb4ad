@ Hand-written loops for the emulator's loop acceleration: one counted
@ loop it must apply at once, and three it must run iteration by
@ iteration. Each takes its count in r0.
  .syntax unified
  .thumb
  .text

@ The counted busy wait's shape: two volatile stack locals, the counter and
@ a value derived from it, stored in every iteration. Returns the value.
  .global loop_counted
  .thumb_func
loop_counted:
  sub sp, #8
  movs r3, #0
  str r3, [sp, #0]
  str r3, [sp, #4]
1:
  ldr r3, [sp, #4]
  cmp r3, r0
  bge 2f
  ldr r3, [sp, #4]
  lsls r3, r3, #8
  str r3, [sp, #0]
  ldr r3, [sp, #4]
  adds r3, #1
  str r3, [sp, #4]
  b 1b
2:
  ldr r0, [sp, #0]
  add sp, #8
  bx lr

@ Stores the counter through a pointer that moves (r1: the buffer).
  .global loop_moving_pointer
  .thumb_func
loop_moving_pointer:
  movs r2, #0
1:
  str r2, [r1]
  adds r1, #4
  adds r2, #1
  cmp r2, r0
  blt 1b
  bx lr

@ Reads SysTick's reload register in every iteration.
  .global loop_peripheral_read
  .thumb_func
loop_peripheral_read:
  ldr r2, =0xE000E014
  movs r1, #0
1:
  ldr r3, [r2]
  adds r1, #1
  cmp r1, r0
  blt 1b
  mov r0, r3
  bx lr

@ Stores the counter to [r1] in odd iterations only.
  .global loop_conditional_store
  .thumb_func
loop_conditional_store:
  movs r2, #0
1:
  lsls r3, r2, #31
  beq 2f
  str r2, [r1]
2:
  adds r2, #1
  cmp r2, r0
  blt 1b
  bx lr

  .ltorg
