/* Start-up of the STM32F401RE: the vector table, the reset handler that
 * prepares the C and C++ run-time and enters main, and the catch-all
 * handler for device interrupts that have no handler of their own.
 *
 * Written in assembly so that nothing before SystemInit can execute a
 * floating-point instruction: the FPU is not accessible until SystemInit
 * has opened CP10/CP11, and any FP instruction before that would fault.
 */

  .syntax unified
  .cpu cortex-m4
  /* No FP instructions in this file: the assembler rejects any. */
  .fpu softvfp
  .thumb

  .global g_pfnVectors
  .global Reset_Handler
  .global Default_Handler

/* Reset: stack, FPU access, .data, .bss, static constructors, main. */
  .section .text.Reset_Handler,"ax",%progbits
  .type Reset_Handler, %function
Reset_Handler:
  /* The processor loaded SP from word 0 already; set it again so that a
   * jump here (debugger, entry point) starts from the same state. */
  ldr   r0, =_estack
  mov   sp, r0

  /* Enables the FPU; must not rely on .data or .bss. */
  bl    SystemInit

  /* Copy .data from its load image, one word at a time, while the
   * destination is below _edata (nothing when .data is empty). */
  ldr   r0, =_sdata
  ldr   r1, =_edata
  ldr   r2, =_sidata
  b     2f
1:
  ldr   r3, [r2], #4
  str   r3, [r0], #4
2:
  cmp   r0, r1
  bcc   1b

  /* Clear .bss, one word at a time, while below _ebss. .orvo lies between
   * _edata and _sbss and is left as it is. */
  ldr   r0, =_sbss
  ldr   r1, =_ebss
  movs  r2, #0
  b     4f
3:
  str   r2, [r0], #4
4:
  cmp   r0, r1
  bcc   3b

  /* The pre-initialisation table, _init, then the initialisation table. */
  bl    __libc_init_array

  bl    main
  /* main does not return; should it, spin here with interrupts as they
   * are. The finalisation table is never run. */
LoopForever:
  b     LoopForever

  .size Reset_Handler, .-Reset_Handler

/* Any device interrupt without a handler of its own ends here. None is
 * enabled, so in normal operation this is never reached. */
  .section .text.Default_Handler,"ax",%progbits
  .type Default_Handler, %function
Default_Handler:
Infinite_Loop:
  b     Infinite_Loop
  .size Default_Handler, .-Default_Handler

/* The vector table: 16 core entries and 85 device interrupts, 101 words.
 * Reserved entries and interrupt numbers this chip does not implement hold
 * 0. The core handlers are required definitions (stm32f4xx_it); the device
 * handler names are weak aliases of Default_Handler, so any module that
 * defines one takes its slot over. */
  .section .isr_vector,"a",%progbits
  .type g_pfnVectors, %object
g_pfnVectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0
  .word 0
  .word 0
  .word 0
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0
  .word PendSV_Handler
  .word SysTick_Handler

  /* Device interrupts 0 to 84. */
  .word WWDG_IRQHandler                 /*  0 */
  .word PVD_IRQHandler                  /*  1 */
  .word TAMP_STAMP_IRQHandler           /*  2 */
  .word RTC_WKUP_IRQHandler             /*  3 */
  .word FLASH_IRQHandler                /*  4 */
  .word RCC_IRQHandler                  /*  5 */
  .word EXTI0_IRQHandler                /*  6 */
  .word EXTI1_IRQHandler                /*  7 */
  .word EXTI2_IRQHandler                /*  8 */
  .word EXTI3_IRQHandler                /*  9 */
  .word EXTI4_IRQHandler                /* 10 */
  .word DMA1_Stream0_IRQHandler         /* 11 */
  .word DMA1_Stream1_IRQHandler         /* 12 */
  .word DMA1_Stream2_IRQHandler         /* 13 */
  .word DMA1_Stream3_IRQHandler         /* 14 */
  .word DMA1_Stream4_IRQHandler         /* 15 */
  .word DMA1_Stream5_IRQHandler         /* 16 */
  .word DMA1_Stream6_IRQHandler         /* 17 */
  .word ADC_IRQHandler                  /* 18 */
  .word 0                               /* 19: not implemented */
  .word 0                               /* 20: not implemented */
  .word 0                               /* 21: not implemented */
  .word 0                               /* 22: not implemented */
  .word EXTI9_5_IRQHandler              /* 23 */
  .word TIM1_BRK_TIM9_IRQHandler        /* 24 */
  .word TIM1_UP_TIM10_IRQHandler        /* 25 */
  .word TIM1_TRG_COM_TIM11_IRQHandler   /* 26 */
  .word TIM1_CC_IRQHandler              /* 27 */
  .word TIM2_IRQHandler                 /* 28 */
  .word TIM3_IRQHandler                 /* 29 */
  .word TIM4_IRQHandler                 /* 30 */
  .word I2C1_EV_IRQHandler              /* 31 */
  .word I2C1_ER_IRQHandler              /* 32 */
  .word I2C2_EV_IRQHandler              /* 33 */
  .word I2C2_ER_IRQHandler              /* 34 */
  .word SPI1_IRQHandler                 /* 35 */
  .word SPI2_IRQHandler                 /* 36 */
  .word USART1_IRQHandler               /* 37 */
  .word USART2_IRQHandler               /* 38 */
  .word 0                               /* 39: not implemented */
  .word EXTI15_10_IRQHandler            /* 40 */
  .word RTC_Alarm_IRQHandler            /* 41 */
  .word OTG_FS_WKUP_IRQHandler          /* 42 */
  .word 0                               /* 43: not implemented */
  .word 0                               /* 44: not implemented */
  .word 0                               /* 45: not implemented */
  .word 0                               /* 46: not implemented */
  .word DMA1_Stream7_IRQHandler         /* 47 */
  .word 0                               /* 48: not implemented */
  .word SDIO_IRQHandler                 /* 49 */
  .word TIM5_IRQHandler                 /* 50 */
  .word SPI3_IRQHandler                 /* 51 */
  .word 0                               /* 52: not implemented */
  .word 0                               /* 53: not implemented */
  .word 0                               /* 54: not implemented */
  .word 0                               /* 55: not implemented */
  .word DMA2_Stream0_IRQHandler         /* 56 */
  .word DMA2_Stream1_IRQHandler         /* 57 */
  .word DMA2_Stream2_IRQHandler         /* 58 */
  .word DMA2_Stream3_IRQHandler         /* 59 */
  .word DMA2_Stream4_IRQHandler         /* 60 */
  .word 0                               /* 61: not implemented */
  .word 0                               /* 62: not implemented */
  .word 0                               /* 63: not implemented */
  .word 0                               /* 64: not implemented */
  .word 0                               /* 65: not implemented */
  .word 0                               /* 66: not implemented */
  .word OTG_FS_IRQHandler               /* 67 */
  .word DMA2_Stream5_IRQHandler         /* 68 */
  .word DMA2_Stream6_IRQHandler         /* 69 */
  .word DMA2_Stream7_IRQHandler         /* 70 */
  .word USART6_IRQHandler               /* 71 */
  .word I2C3_EV_IRQHandler              /* 72 */
  .word I2C3_ER_IRQHandler              /* 73 */
  .word 0                               /* 74: not implemented */
  .word 0                               /* 75: not implemented */
  .word 0                               /* 76: not implemented */
  .word 0                               /* 77: not implemented */
  .word 0                               /* 78: not implemented */
  .word 0                               /* 79: not implemented */
  .word 0                               /* 80: not implemented */
  .word FPU_IRQHandler                  /* 81 */
  .word 0                               /* 82: not implemented */
  .word 0                               /* 83: not implemented */
  .word SPI4_IRQHandler                 /* 84 */

  .size g_pfnVectors, .-g_pfnVectors

  .macro weak_default name
  .weak \name
  .thumb_set \name, Default_Handler
  .endm

  weak_default WWDG_IRQHandler
  weak_default PVD_IRQHandler
  weak_default TAMP_STAMP_IRQHandler
  weak_default RTC_WKUP_IRQHandler
  weak_default FLASH_IRQHandler
  weak_default RCC_IRQHandler
  weak_default EXTI0_IRQHandler
  weak_default EXTI1_IRQHandler
  weak_default EXTI2_IRQHandler
  weak_default EXTI3_IRQHandler
  weak_default EXTI4_IRQHandler
  weak_default DMA1_Stream0_IRQHandler
  weak_default DMA1_Stream1_IRQHandler
  weak_default DMA1_Stream2_IRQHandler
  weak_default DMA1_Stream3_IRQHandler
  weak_default DMA1_Stream4_IRQHandler
  weak_default DMA1_Stream5_IRQHandler
  weak_default DMA1_Stream6_IRQHandler
  weak_default ADC_IRQHandler
  weak_default EXTI9_5_IRQHandler
  weak_default TIM1_BRK_TIM9_IRQHandler
  weak_default TIM1_UP_TIM10_IRQHandler
  weak_default TIM1_TRG_COM_TIM11_IRQHandler
  weak_default TIM1_CC_IRQHandler
  weak_default TIM2_IRQHandler
  weak_default TIM3_IRQHandler
  weak_default TIM4_IRQHandler
  weak_default I2C1_EV_IRQHandler
  weak_default I2C1_ER_IRQHandler
  weak_default I2C2_EV_IRQHandler
  weak_default I2C2_ER_IRQHandler
  weak_default SPI1_IRQHandler
  weak_default SPI2_IRQHandler
  weak_default USART1_IRQHandler
  weak_default USART2_IRQHandler
  weak_default EXTI15_10_IRQHandler
  weak_default RTC_Alarm_IRQHandler
  weak_default OTG_FS_WKUP_IRQHandler
  weak_default DMA1_Stream7_IRQHandler
  weak_default SDIO_IRQHandler
  weak_default TIM5_IRQHandler
  weak_default SPI3_IRQHandler
  weak_default DMA2_Stream0_IRQHandler
  weak_default DMA2_Stream1_IRQHandler
  weak_default DMA2_Stream2_IRQHandler
  weak_default DMA2_Stream3_IRQHandler
  weak_default DMA2_Stream4_IRQHandler
  weak_default OTG_FS_IRQHandler
  weak_default DMA2_Stream5_IRQHandler
  weak_default DMA2_Stream6_IRQHandler
  weak_default DMA2_Stream7_IRQHandler
  weak_default USART6_IRQHandler
  weak_default I2C3_EV_IRQHandler
  weak_default I2C3_ER_IRQHandler
  weak_default FPU_IRQHandler
  weak_default SPI4_IRQHandler
