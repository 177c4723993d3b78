#pragma once
// Amounts as the value tables keep them when they come from a file or a bulk
// conversion. A person types at most 15 significant digits with two decimals
// (ParseTypedNumber); what other programs write is taken at the precision the
// exchange format carries: 15 significant digits, so that 912683.6200000001
// (a sum as a double prints it) is 912683.62. Anything below half a kopeck is
// 0, and no amount reaches 10^15, so that sums over thousands of reports stay
// finite and exact to the kopeck.

#include <charconv>
#include <cmath>

// Amounts are below this in magnitude.
inline constexpr double kAmountLimit = 1e15;

// `value` rounded to 15 significant digits; 0 when its magnitude is below
// 0.005 (and for a value that is not finite, which no amount may be).
inline double RoundAmount(double value) {
  if (!std::isfinite(value) || std::fabs(value) < 0.005) return 0;
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  double rounded = 0;
  std::from_chars(buf, written.ptr, rounded);
  return rounded == 0 ? 0 : rounded;  // no minus zero
}

// True for an amount that may be stored: finite and below kAmountLimit in magnitude.
inline bool AmountInRange(double value) { return std::isfinite(value) && std::fabs(value) < kAmountLimit; }
