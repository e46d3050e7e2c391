// The short display form of large amounts and the counting step with which coin and
// jar labels move toward a new amount, one step per frame.
#pragma once

#include <string>

/// Money: "$" then the short form, e.g. 1999999 -> "$1,999K".
std::string convertPrice(unsigned long long amount);
/// Jars: the short form with no prefix, e.g. 12345678901 -> "12,345M".
std::string convertJar(unsigned long long amount);

/// One frame of a counting label that shows `shown` while the stored amount is `target`:
/// the amount to show next. Equal: unchanged. A distance above 10^13: jumps to `target`.
/// Otherwise moves toward it by the largest power of ten from 1 to 10^12 strictly below the
/// distance (1 for a distance of 1). The caller pulses the label (scale 1.3 then 1.0, 0.1 s
/// each) when the amounts differ and the label runs no action.
unsigned long long countingStep(unsigned long long shown, unsigned long long target);
