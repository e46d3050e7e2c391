#include "engine/core/Random.h"

#include <random>

namespace engine {
namespace {
std::mt19937_64& generator() {
    static std::mt19937_64 g(0x4d454c56414e45ULL);  // fixed default seed: runs are reproducible
    return g;
}
}  // namespace

void seedRandom(uint64_t seed) {
    generator().seed(seed);
}

float randomUnit() {
    // 24 random bits give every float in [0, 1) with equal spacing and never 1.0.
    return static_cast<float>(generator()() >> 40) / 16777216.0f;
}

int randomInt(int low, int high) {
    if (high <= low) return low;
    auto span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<int64_t>(generator()() % span));
}

int randomRaw() {
    return static_cast<int>(generator()() >> 33);
}

}  // namespace engine
