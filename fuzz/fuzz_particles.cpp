// The particle file reader on arbitrary bytes: a document is either refused with a reason or
// gives settings inside their sane ranges, and a system built from them runs a second of
// frames and draws without trouble.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/Renderer.h"
#include "engine/media/ParticleSystem.h"

namespace {

class CheckingRenderer : public engine::Renderer {
public:
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string&, const engine::Quad& q, engine::UvRect,
                          engine::Color4B) override {
        check(q);
    }
    void fillQuad(const engine::Quad& q, engine::Color4B) override { check(q); }
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {}
    void endFrame() override {}

private:
    static void check(const engine::Quad& q) {
        for (const auto& p : q) {
            if (std::isnan(p.x) || std::isnan(p.y)) std::abort();
        }
    }
};

bool finite(float v) {
    return std::isfinite(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto config = engine::parseParticleConfig(
        std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!config) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    const engine::ParticleConfig& c = *config;
    if (c.maxParticles < 0 || c.maxParticles > 2000 || !(c.life >= 0.f) ||
        !(c.emissionRate >= 0.f) || !finite(c.duration) || !finite(c.speed) || !finite(c.angle) ||
        !finite(c.gravity.x) || !finite(c.gravity.y)) {
        std::abort();
    }
    for (int i = 0; i < 4; ++i) {
        if (!(c.startColor[i] >= 0.f && c.startColor[i] <= 1.f)) std::abort();
        if (!(c.endColor[i] >= 0.f && c.endColor[i] <= 1.f)) std::abort();
    }
    // Textures are not looked up: the fuzzer should not wander the file system.
    engine::ParticleConfig run = c;
    run.texture.clear();
    auto system = engine::ParticleSystem::createWithConfig(run);
    CheckingRenderer renderer;
    for (int frame = 0; frame < 60; ++frame) {
        system->update(1.f / 60.f);
        if (system->getParticleCount() > static_cast<std::size_t>(c.maxParticles)) std::abort();
    }
    system->draw(renderer, engine::Affine{}, 255);
    return 0;
}
