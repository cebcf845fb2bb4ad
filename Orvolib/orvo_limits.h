/*
 * The bounds of the two limits that learning derives from the averaged
 * deviations and detection divides by. Init starts each limit at its lower
 * bound.
 */
#pragma once

namespace orvo {

// The limit on the largest normalised deviation of a buffer's features.
constexpr float kMaxDevLimitLowest = 3.0f;
constexpr float kMaxDevLimitHighest = 100.0f;

// The limit on the mean normalised deviation of a buffer's features.
constexpr float kMeanDevLimitLowest = 1.0f;
constexpr float kMeanDevLimitHighest = 5.0f;

}  // namespace orvo
