// The shared uniform random generator. Everything random in the game draws from it,
// so seeding it (tests, --seed) makes a whole run reproducible.
#pragma once

#include <cstdint>

namespace engine {

void seedRandom(uint64_t seed);
/// Uniform in [0, 1).
float randomUnit();
/// Uniform integer in [low, high], both included.
int randomInt(int low, int high);
/// Stand-in for the C library's rand(): 0 .. randomMax(), drawn from the shared generator.
int randomRaw();
constexpr int randomMax() {
    return 0x7fffffff;
}

}  // namespace engine
