// A bar progress indicator over a picture. The mid-point is where the bar grows from and the
// change rate which axes it grows along: mid-point (0, y) with rate (1, 0) fills from the left;
// mid-point (0.5, 0) with rate (0, 1) fills from the bottom (so it empties downwards).
#pragma once

#include <memory>
#include <string>

#include "engine/core/Action.h"
#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

class Sprite;

class ProgressBar : public Node {
public:
    ProgressBar();
    static std::unique_ptr<ProgressBar> create(const std::string& pictureFile);

    void setMidpoint(Vec2 midpoint) { midpoint_ = midpoint; }
    Vec2 getMidpoint() const { return midpoint_; }
    void setBarChangeRate(Vec2 rate) { rate_ = rate; }
    Vec2 getBarChangeRate() const { return rate_; }
    /// 0..100, clamped.
    void setPercentage(float percent);
    float getPercentage() const { return percent_; }
    const std::string& getPictureFile() const { return file_; }
    const std::string& getPicturePath() const { return fullPath_; }

    /// The part of the picture shown, in 0..1 of its width and height (origin bottom-left).
    Rect visibleFraction() const;

    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    std::string file_;
    std::string fullPath_;
    Vec2 midpoint_{0.5f, 0.5f};
    Vec2 rate_{1.f, 1.f};
    float percent_ = 0.f;
};

/// Progress actions for a ProgressBar target (percent 0..100).
ActionPtr progressTo(float seconds, float percent);
ActionPtr progressFromTo(float seconds, float fromPercent, float toPercent);

}  // namespace engine
