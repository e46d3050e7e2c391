/*
 * Plays a list of pictures on a Sprite by turning the action's progress into a picture index. The
 * constructor fixes the run length and the total number of frames, start forgets the last index
 * shown, and update swaps the texture only when the index changes. A target that is not a Sprite
 * is left alone.
 */
#include "engine/media/FrameAnimation.h"

#include <algorithm>
#include <cmath>

#include "engine/media/Sprite.h"

namespace engine {
namespace {

class FrameAnimation : public IntervalAction {
public:
    // The base is built first, so files.size() is read before the move; frames_ counts files_,
    // which must stay declared before it.
    FrameAnimation(std::vector<std::string> files, float secondsPerFrame, uint32_t loops)
        : IntervalAction(totalSeconds(files.size(), secondsPerFrame, loops)),
          files_(std::move(files)),
          frames_(static_cast<double>(files_.size()) * loops) {}

    void start(Node* target) override {
        IntervalAction::start(target);
        shown_ = -1;
    }

    void update(float t) override {
        auto* sprite = dynamic_cast<Sprite*>(target_);
        if (!sprite || files_.empty() || frames_ <= 0.0) return;
        // Frame k of the whole run shows during [k, k + 1) / frames; t = 1 keeps the last one.
        double k = std::min(std::floor(static_cast<double>(t) * frames_), frames_ - 1.0);
        // With 3 files and 2 loops, t = 0.5 gives k = 3, which wraps to picture 0; t = 1 gives k =
        // 5, picture 2.
        auto index =
            static_cast<long long>(std::fmod(std::max(k, 0.0), static_cast<double>(files_.size())));
        if (index == shown_) return;
        shown_ = index;
        sprite->setTexture(files_[static_cast<std::size_t>(index)]);
    }

private:
    static float totalSeconds(std::size_t count, float secondsPerFrame, uint32_t loops) {
        if (!std::isfinite(secondsPerFrame) || secondsPerFrame <= 0.f) return 0.f;
        return static_cast<float>(static_cast<double>(count) * secondsPerFrame * loops);
    }

    std::vector<std::string> files_;
    double frames_;
    long long shown_ = -1;
};

}  // namespace

ActionPtr animateFrames(std::vector<std::string> pictureFiles, float secondsPerFrame,
                        uint32_t loops) {
    return std::make_unique<FrameAnimation>(std::move(pictureFiles), secondsPerFrame, loops);
}

}  // namespace engine
