// Shared by the skeleton and atlas fuzz targets: plays whatever parsed through a few seconds
// of both usual animations and draws it, checking that nothing becomes NaN.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/Renderer.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Texture.h"

namespace fuzz_support {

class CheckingRenderer : public engine::Renderer {
public:
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string&, const engine::Quad& q, engine::UvRect uv,
                          engine::Color4B) override {
        for (const auto& p : q) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
        }
        for (float v : {uv.u0, uv.v0, uv.u1, uv.v1}) {
            if (!(v >= 0.f && v <= 1.f)) std::abort();
        }
    }
    void fillQuad(const engine::Quad&, engine::Color4B) override {}
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {}
    void endFrame() override {}
};

inline void exercise(std::shared_ptr<const engine::SkeletonData> data) {
    auto skeleton = engine::Skeleton::createWithData(std::move(data), 0.5f);
    engine::Rect b = skeleton->getSkeletonBounds();
    if (!std::isfinite(b.size.width) || !std::isfinite(b.size.height)) std::abort();
    CheckingRenderer renderer;
    for (const char* name : {"animation", "animation2", "missing"}) {
        if (skeleton->setAnimation(0, name, true) != skeleton->hasAnimation(name)) std::abort();
        for (int frame = 0; frame < 90; ++frame) skeleton->update(1.f / 30.f);
        skeleton->draw(renderer, engine::Affine{}, 255);
    }
    // Page names come from the input; do not let the registry grow over a long run.
    engine::TextureRegistry::instance().clear();
}

}  // namespace fuzz_support
