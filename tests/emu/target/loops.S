@ Hand-written loops for the emulator's loop acceleration: one counted
@ loop it must apply at once, and three it must run iteration by
@ iteration. Each takes its count in r0. After them, paths that are never
@ run: the loop decoder's tests execute them on values of their own.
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

@ Five blocks of the decoder's arithmetic, compares and branches, each
@ label a block's start (the path runs them in this order when every
@ branch is taken). Shifts set the carry a branch tests and the path's
@ last flags.
  .global plain_path
  .thumb_func
plain_path:
  adds r0, r1, r2
  subs r3, r0, #7
  lsls r4, r3, #3
  lsrs r5, r1, #2
  asrs r6, r2, #31
  ands r7, r1
  orrs r6, r2
  eors r5, r4
  bics r4, r1
  mov r8, r0
  add.w r9, r0, #0x100
  movs r10, r6
  cmp r0, r2
  bne plain_path_2
  nop
  .global plain_path_2
plain_path_2:
  ldr r3, =plain_word
  ldr r4, [r3]
  cmn r4, r5
  adds r4, r5
  cbz r7, 3f
  nop
  .global plain_path_3
plain_path_3:
3:
  lsrs r11, r4, #1
  bcs plain_path_4
  nop
  .global plain_path_4
plain_path_4:
  subs r2, r2, r1
  bge plain_path_5
  nop
  .global plain_path_5
plain_path_5:
  asrs r12, r11, #32
  .global plain_path_end
plain_path_end:
  b plain_path

@ A call and its return, and a load of a device register (r1 its address).
  .global plain_call
  .thumb_func
plain_call:
  movs r0, #1
  ldr r2, [r1]
  bl plain_leaf
  .global plain_call_return
plain_call_return:
  b plain_call
  .global plain_leaf
  .thumb_func
plain_leaf:
  adds r0, #2
  bx lr

  .ltorg

  .data
  .align 2
plain_word:
  .word 0x7FFFFFF0
