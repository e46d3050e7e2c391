/*
 * Formats amounts as short label text and computes the per-frame step of a counting label.
 * shortForm cuts the decimal digits as text, so nothing is rounded.
 */
#include "NumberFormat.h"

#include <cstdio>

namespace {

// The scale follows the digit count alone, and dropped digits are cut, not rounded.
std::string shortForm(unsigned long long amount) {
    char digits[32];
    int n = std::snprintf(digits, sizeof digits, "%llu", amount);
    int dropped = 0;
    const char* suffix = "";
    // Seven digits is the first length cut: 999999 stays "999,999", while 1000000 drops three
    // digits and becomes "1,000K".
    if (n >= 16) {
        dropped = 12;
        suffix = "T";
    } else if (n >= 13) {
        dropped = 9;
        suffix = "B";
    } else if (n >= 10) {
        dropped = 6;
        suffix = "M";
    } else if (n >= 7) {
        dropped = 3;
        suffix = "K";
    }
    const int kept = n - dropped;
    std::string out;
    for (int i = 0; i < kept; ++i) {
        if (i > 0 && (kept - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += suffix;
    return out;
}

}  // namespace

std::string convertPrice(unsigned long long amount) {
    return "$" + shortForm(amount);
}

std::string convertJar(unsigned long long amount) {
    return shortForm(amount);
}

unsigned long long countingStep(unsigned long long shown, unsigned long long target) {
    if (shown == target) return shown;
    const unsigned long long distance = target > shown ? target - shown : shown - target;
    constexpr unsigned long long kJumpAbove = 10000000000000ULL;  // 10^13
    if (distance > kJumpAbove) return target;
    // The strict comparison gives step 100 for a distance of 1000 but 1000 for 1001. The step
    // never exceeds the distance, so it cannot overshoot the target or wrap below 0.
    unsigned long long step = 1;
    while (step < 1000000000000ULL && step * 10 < distance) step *= 10;
    return target > shown ? shown + step : shown - step;
}
