#include "engine/media/ProgressBar.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/media/Texture.h"

namespace engine {
namespace {

float clamp01(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f;
}

// One axis of the visible part: its length is the full length where the rate is 0 and the
// fraction where it is 1; it is centred on the mid-point and pushed back inside the picture,
// so a mid-point on an edge grows from that edge.
void visibleSpan(float midpoint, float rate, float fraction, float& low, float& high) {
    float r = clamp01(rate);
    float length = (1.f - r) + r * fraction;
    low = clamp01(midpoint) - length * 0.5f;
    high = low + length;
    if (low < 0.f) {
        high -= low;
        low = 0.f;
    }
    if (high > 1.f) {
        low -= high - 1.f;
        high = 1.f;
    }
    low = std::max(low, 0.f);
}

// Runs a bar's percentage from a start value to an end value.
class ProgressAction : public IntervalAction {
public:
    ProgressAction(float seconds, std::optional<float> from, float to)
        : IntervalAction(seconds), from_(from), to_(to) {}

    void start(Node* target) override {
        IntervalAction::start(target);
        auto* bar = dynamic_cast<ProgressBar*>(target);
        start_ = from_ ? *from_ : (bar ? bar->getPercentage() : 0.f);
    }

    void update(float t) override {
        // Any other kind of target is left alone.
        if (auto* bar = dynamic_cast<ProgressBar*>(target_))
            bar->setPercentage(start_ + (to_ - start_) * t);
    }

private:
    std::optional<float> from_;
    float to_;
    float start_ = 0.f;
};

}  // namespace

ProgressBar::ProgressBar() {
    setAnchorPoint({0.5f, 0.5f});
}

std::unique_ptr<ProgressBar> ProgressBar::create(const std::string& pictureFile) {
    auto bar = std::make_unique<ProgressBar>();
    const TextureInfo& info = TextureRegistry::instance().lookup(pictureFile);
    bar->file_ = pictureFile;
    bar->fullPath_ = info.fullPath;
    bar->setContentSize(info.size);
    return bar;
}

void ProgressBar::setPercentage(float percent) {
    percent_ = std::isfinite(percent) ? std::clamp(percent, 0.f, 100.f) : 0.f;
}

Rect ProgressBar::visibleFraction() const {
    float fraction = percent_ / 100.f;
    float x0, x1, y0, y1;
    visibleSpan(midpoint_.x, rate_.x, fraction, x0, x1);
    visibleSpan(midpoint_.y, rate_.y, fraction, y0, y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void ProgressBar::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    if (file_.empty()) return;
    Rect f = visibleFraction();
    if (f.size.width <= 0.f || f.size.height <= 0.f) return;
    Size s = getContentSize();
    float x0 = f.minX() * s.width, x1 = f.maxX() * s.width;
    float y0 = f.minY() * s.height, y1 = f.maxY() * s.height;
    Quad corners = {world.apply({x0, y0}), world.apply({x1, y0}), world.apply({x1, y1}),
                    world.apply({x0, y1})};
    // Texture v runs down from the top of the picture.
    UvRect uv{f.minX(), 1.f - f.maxY(), f.maxX(), 1.f - f.minY()};
    Color3B c = getColor();
    renderer.drawTexturedQuad(fullPath_, corners, uv, Color4B{c.r, c.g, c.b, displayedOpacity});
}

ActionPtr progressTo(float seconds, float percent) {
    return std::make_unique<ProgressAction>(seconds, std::nullopt, percent);
}

ActionPtr progressFromTo(float seconds, float fromPercent, float toPercent) {
    return std::make_unique<ProgressAction>(seconds, fromPercent, toPercent);
}

}  // namespace engine
