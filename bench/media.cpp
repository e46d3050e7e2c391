// Per-frame costs of the media the play area keeps busy: a full particle system, a bee
// skeleton posed and drawn, and a label whose text changes every frame (the coin counter).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/Renderer.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/Skeleton.h"

namespace {

// Stands in for a real renderer, so the timed loops cover the scene's own work plus one cheap
// virtual call per draw. The quads go through DoNotOptimize so that the compiler cannot drop the
// computation behind them.
class NullRenderer : public engine::Renderer {
public:
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string&, const engine::Quad& q, engine::UvRect,
                          engine::Color4B) override {
        benchmark::DoNotOptimize(q);
    }
    void fillQuad(const engine::Quad& q, engine::Color4B) override { benchmark::DoNotOptimize(q); }
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {}
    void endFrame() override {}
};

void ParticleFrame(benchmark::State& state) {
    engine::ParticleConfig c;
    c.duration = -1.f;
    c.maxParticles = static_cast<int>(state.range(0));
    c.life = 2.f;
    // With the rate equal to the cap and a life of 2 s, emission outruns capacity: for 2000, 4000
    // particles would be due within one life. The cap therefore sets the load. The 240 warm-up
    // steps below cover 4 s, two full lives.
    c.emissionRate = static_cast<float>(state.range(0));
    c.gravity = {0.f, -100.f};
    auto system = engine::ParticleSystem::createWithConfig(c);
    // Fill the system before measuring.
    for (int i = 0; i < 240; ++i) system->update(1.f / 60.f);
    NullRenderer renderer;
    for (auto _ : state) {
        system->update(1.f / 60.f);
        system->draw(renderer, engine::Affine{}, 255);
    }
    // Read after the loop, so the report shows how many particles the timed frames really carried.
    state.counters["particles"] = static_cast<double>(system->getParticleCount());
}
BENCHMARK(ParticleFrame)->Arg(100)->Arg(2000);

// A bee-sized skeleton: a body, a head, six legs, four wings and stripes.
std::string beeJson() {
    std::string bones = R"({"name": "root"}, {"name": "body", "parent": "root"})";
    std::string slots, attachments, timelines;
    for (int i = 0; i < 14; ++i) {
        std::string n = "p" + std::to_string(i);
        // The separator is unconditional here because root and body already stand in the list; the
        // other three lists start empty and skip it for part 0. Part 3, for example, gets x 9 and
        // rotation 30.
        bones += R"(, {"name": ")" + n + R"(", "parent": "body", "x": )" + std::to_string(i * 3) +
                 R"(, "y": 4, "rotation": )" + std::to_string(i * 10) + "}";
        slots += std::string(i ? ", " : "") + R"({"name": ")" + n + R"(", "bone": ")" + n +
                 R"(", "attachment": ")" + n + R"("})";
        attachments += std::string(i ? ", " : "") + "\"" + n +
                       R"(": {"region": "part", "x": 2, "y": 1, "width": 20, "height": 12})";
        timelines += std::string(i ? ", " : "") + "\"" + n +
                     R"(": {"rotate": [{"time": 0, "value": 0}, {"time": 0.1, "value": 30},)"
                     R"( {"time": 0.2, "value": 0}], "scale": [{"time": 0, "x": 1, "y": 1},)"
                     R"( {"time": 0.2, "x": 1.1, "y": 0.9}]})";
    }
    // The 0.2 s duration equals the time of the last keys above, and SkeletonFrame must ask for
    // the same name, animation2.
    return R"({"skeleton": {"width": 90, "height": 90}, "bones": [)" + bones + "], \"slots\": [" +
           slots + "], \"attachments\": {" + attachments +
           R"(}, "animations": {"animation2": {"duration": 0.2, "bones": {)" + timelines + "}}}}";
}

void SkeletonFrame(benchmark::State& state) {
    std::string error;
    // The region name part has to match the one every attachment in beeJson refers to.
    auto data = engine::parseSkeleton(beeJson(), "page: bee.png\nregion: part 0 0 20 12\n", &error);
    if (!data) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto bee = engine::Skeleton::createWithData(data, 0.8f);
    bee->setAnimation(0, "animation2", true);
    NullRenderer renderer;
    for (auto _ : state) {
        // The looped animation lasts 12 of these steps, so the iterations spread over all its
        // poses.
        bee->update(1.f / 60.f);
        bee->draw(renderer, engine::Affine{}, 255);
    }
}
BENCHMARK(SkeletonFrame);

void CounterLabelFrame(benchmark::State& state) {
    auto label = engine::Label::createWithTTF(
        "0", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 30);
    uint64_t coins = 1000;
    std::string text;
    for (auto _ : state) {
        // The counter rises on each pass, so setString never receives the text it was given last.
        // Formatting the number is timed too.
        text = std::to_string(coins++);
        label->setString(text);
    }
}
BENCHMARK(CounterLabelFrame);

}  // namespace

BENCHMARK_MAIN();
