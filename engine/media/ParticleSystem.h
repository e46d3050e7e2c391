// Particle effects read from our own property-list particle files (see Resources/README.md).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Node.h"
#include "engine/core/Renderer.h"

namespace engine {

/// The emitter's settings, as read from a particle file.
struct ParticleConfig {
    float duration = -1.f;  ///< seconds of emission; negative = endless
    int maxParticles = 100;
    float emissionRate = 10.f;  ///< particles per second
    float life = 1.f, lifeVariance = 0.f;
    float speed = 50.f, speedVariance = 0.f;
    float angle = 90.f, angleVariance = 0.f;  ///< degrees, 90 = up
    Vec2 gravity;
    Vec2 positionVariance;
    float startSize = 8.f, startSizeVariance = 0.f, endSize = 8.f;
    float startColor[4] = {1, 1, 1, 1};
    float endColor[4] = {1, 1, 1, 0};
    std::string texture;  ///< picture file; empty = soft round dot
};

/// Parses a particle file's text. Missing keys keep their defaults; values are clamped to
/// sane ranges (counts, rates). Null on a document that is not a property-list dictionary.
/// On success `error` (when given) names the values that were ignored, or is left empty.
std::unique_ptr<ParticleConfig> parseParticleConfig(std::string_view text, std::string* error);

class ParticleSystem : public Node {
public:
    ParticleSystem();
    /// From a particle file; a missing or damaged file logs one line (once per file) and gives
    /// an inactive system that removes itself if asked to.
    static std::unique_ptr<ParticleSystem> create(const std::string& file);
    static std::unique_ptr<ParticleSystem> createWithConfig(const ParticleConfig& config);

    void setAutoRemoveOnFinish(bool remove) { autoRemove_ = remove; }
    bool isAutoRemoveOnFinish() const { return autoRemove_; }
    void setDuration(float seconds) { config_.duration = seconds; }
    /// Stops emitting at once; live particles finish their life.
    void stopSystem();
    void resetSystem();
    /// Still emitting.
    bool isActive() const { return active_; }
    std::size_t getParticleCount() const { return particles_.size(); }
    const ParticleConfig& config() const { return config_; }

    void update(float dt) override;
    void onEnter() override;
    void draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) override;

private:
    struct Particle {
        Vec2 pos, vel;
        float life, age, size0, size1;
    };
    ParticleConfig config_;
    std::string texturePath_;
    std::vector<Particle> particles_;
    float elapsed_ = 0.f;
    float emitCarry_ = 0.f;
    bool active_ = true;
    bool autoRemove_ = false;

    void emit();
    /// `texture` is the name the picture is looked up by (the file's own name, or the
    /// picture beside the particle file).
    void setup(const ParticleConfig& config, const std::string& texture);
};

}  // namespace engine
