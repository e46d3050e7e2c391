// The rate at which the desktop host steps the game: frames a second, a whole number. The game
// asks for 60; makers try it at a phone's battery-saving 30 or a fast screen's 120 with --fps.
// Game time does not depend on it: every action and timer runs on the seconds each frame
// stands for; only what happens once a frame (the counting labels) goes faster or slower.
#pragma once

#include <charconv>
#include <string_view>

namespace melvane {

inline constexpr int kDefaultFramesPerSecond = 60;
inline constexpr int kMinFramesPerSecond = 10;
inline constexpr int kMaxFramesPerSecond = 240;

/// Reads a frame rate: a whole number from 10 to 240, nothing else around it.
inline bool parseFramesPerSecond(std::string_view text, int& fps) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
        value < kMinFramesPerSecond || value > kMaxFramesPerSecond) {
        return false;
    }
    fps = value;
    return true;
}

/// The seconds one frame stands for. At 60 it is the game's own 1/60 s, to the bit.
inline float frameSecondsAt(int fps) {
    return 1.f / static_cast<float>(fps);
}

}  // namespace melvane
