/*
 * Device selection for the STM32F4 family: the build defines the part
 * (STM32F401xE) and this header brings in its register definitions, the
 * register access layer and the board hooks of waiting loops and stops.
 */
#pragma once

#if defined(STM32F401xE)
#include "stm32f401xe.h"
#else
#error "No STM32F4 part selected: define STM32F401xE"
#endif

#include "board_hooks.h"
#include "reg_access.h"
#include "system_stm32f4xx.h"
