// The desktop's rewarded video: a full-screen overlay on the running scene with a count-down
// and a close button. The reward comes only when the count-down has run out; closing ends the
// video either way (the dismissal callbacks follow). It takes every touch while it is up.
//
// Scripts drive it with watch() (play to the end and close) and close() (close now); the
// window drives it with the close button. setAvailable(false) stands for "no video loaded".
#pragma once

#include <memory>
#include <string>

#include "services/AdService.h"

namespace engine {
class Node;
}

namespace services {

class DesktopAdService : public AdService {
public:
    /// Seconds a video plays before it pays out.
    static constexpr float kDefaultVideoSeconds = 5.0f;
    /// Above every popup of the game.
    static constexpr int kOverlayZOrder = 100000;
    static constexpr int kOverlayTag = 100000;

    explicit DesktopAdService(float videoSeconds = kDefaultVideoSeconds);
    ~DesktopAdService() override;

    void init() override;
    bool isAvailable(const std::string& name) override;
    void show(const std::string& name) override;
    void cache(const std::string& name) override;

    void setAvailable(bool available) { available_ = available; }
    bool isShowing() const;
    /// Seconds left before the reward; 0 once it was earned or when no video shows.
    float secondsLeft() const;
    /// Plays the showing video to its end (the reward), then closes it.
    void watch();
    /// Closes the showing video now: a reward only if its count-down had already run out.
    void close();
    /// The overlay node while a video shows (tests and screenshots).
    engine::Node* overlay() const;
    /// How often the game asked for the next video.
    int cacheCalls() const { return cacheCalls_; }

    struct Playback;

private:
    std::shared_ptr<Playback> playback_;
    float videoSeconds_;
    bool available_ = true;
    int cacheCalls_ = 0;
};

}  // namespace services
