/*
 * Minimal boot of the crosscheck image: vector table and reset handler.
 * The reset handler enables the floating-point unit before any
 * floating-point instruction can run, copies .data from flash, clears .bss,
 * runs the static constructors and calls main. The library's .orvo section
 * is left alone: only its init gives the record values. Every exception
 * ends the run through crosscheck_fault, so a fault cannot hang QEMU.
 */
  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .section .isr_vector, "a", %progbits
  .global crosscheck_vectors
  .type crosscheck_vectors, %object
crosscheck_vectors:
  .word _estack
  .word crosscheck_reset
  .word crosscheck_fault   /* NMI */
  .word crosscheck_fault   /* HardFault */
  .word crosscheck_fault   /* MemManage */
  .word crosscheck_fault   /* BusFault */
  .word crosscheck_fault   /* UsageFault */
  .word 0, 0, 0, 0
  .word crosscheck_fault   /* SVCall */
  .word crosscheck_fault   /* DebugMonitor */
  .word 0
  .word crosscheck_fault   /* PendSV */
  .word crosscheck_fault   /* SysTick */
  .size crosscheck_vectors, . - crosscheck_vectors

  .section .text.crosscheck_reset, "ax", %progbits
  .global crosscheck_reset
  .type crosscheck_reset, %function
  .thumb_func
crosscheck_reset:
  /* CPACR (0xE000ED88): full access to CP10 and CP11, bits 20 to 23. */
  ldr r0, =0xE000ED88
  ldr r1, [r0]
  orr r1, r1, #(0xF << 20)
  str r1, [r0]
  dsb
  isb

  /* .data: copy the initial values from flash. */
  ldr r0, =_sidata
  ldr r1, =_sdata
  ldr r2, =_edata
1:
  cmp r1, r2
  bhs 2f
  ldr r3, [r0], #4
  str r3, [r1], #4
  b 1b
2:
  /* .bss: clear. */
  ldr r1, =_sbss
  ldr r2, =_ebss
  movs r3, #0
3:
  cmp r1, r2
  bhs 4f
  str r3, [r1], #4
  b 3b
4:
  /* Static constructors. */
  ldr r4, =__init_array_start
  ldr r5, =__init_array_end
5:
  cmp r4, r5
  bhs 6f
  ldr r3, [r4], #4
  blx r3
  b 5b
6:
  bl main
  /* main ends the run itself; returning from it is a failure. */
  b crosscheck_fault
  .size crosscheck_reset, . - crosscheck_reset
  .ltorg
