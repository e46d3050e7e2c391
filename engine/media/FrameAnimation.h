// The picture-swap (flip-book) action for a Sprite target.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Action.h"

namespace engine {

/// Shows each picture for `secondsPerFrame`, `loops` times; the first picture appears on the
/// action's first step and the last one stays when it ends.
ActionPtr animateFrames(std::vector<std::string> pictureFiles, float secondsPerFrame,
                        uint32_t loops = 1);

}  // namespace engine
