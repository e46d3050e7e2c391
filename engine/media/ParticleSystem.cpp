// Particle effects: an emitter that spawns particles at a rate for a duration (or for ever),
// each flying with its own speed and direction under gravity while its size and colour blend
// from start to end over its life. Positions are in the emitter's own space.
#include "engine/media/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/media/Texture.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/PropertyList.h"

namespace engine {
namespace {

// More particles than this are never useful on a phone screen and would cost every frame.
constexpr int kMaxParticlesCap = 2000;

// Uniform in [-1, 1).
float spread() {
    return randomUnit() * 2.f - 1.f;
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Effects are created again for every merge or hatch; a bad file is reported only once.
bool firstComplaintAbout(const std::string& file) {
    // The set lives as long as the process and is keyed by the name as the caller gave it; insert
    // reports true only for a name not yet in it.
    static std::unordered_set<std::string> reported;
    return reported.insert(file).second;
}

// Copies dictionary values over fields that already hold their defaults, and gathers the keys
// whose values had the wrong type. It keeps a reference, so the dictionary must outlive the
// reader.
class ConfigReader {
public:
    explicit ConfigReader(const PlistDict& dict) : dict_(dict) {}

    // Reads a number into `out`, clamped to [low, high]; a missing key keeps `out` as it is.
    void number(const char* key, float& out, float low, float high) {
        auto it = dict_.find(key);
        if (it == dict_.end()) return;
        std::optional<double> v = it->second.number();
        // NaN is refused here because clamp would let it through; an infinite value simply ends up
        // at one of the bounds.
        if (!v || std::isnan(*v)) {
            ignored(key);
            return;
        }
        out =
            static_cast<float>(std::clamp(*v, static_cast<double>(low), static_cast<double>(high)));
    }

    void text(const char* key, std::string& out) {
        auto it = dict_.find(key);
        if (it == dict_.end()) return;
        if (const std::string* s = it->second.string()) {
            out = *s;
        } else {
            ignored(key);
        }
    }

    const std::string& ignoredKeys() const { return ignored_; }

private:
    void ignored(const char* key) {
        // Two bad keys read as "ignored unusable value of life, speed"; the text stays empty while
        // nothing has been ignored.
        ignored_ += ignored_.empty() ? "ignored unusable value of " : ", ";
        ignored_ += key;
    }

    const PlistDict& dict_;
    std::string ignored_;
};

}  // namespace

// A null result means the text could not be parsed and the error says why. With a config returned,
// a non-empty error is only a warning, and create relies on that difference.
std::unique_ptr<ParticleConfig> parseParticleConfig(std::string_view text, std::string* error) {
    std::string why;
    std::optional<PlistDict> dict = parsePlist(text, &why);
    if (!dict) {
        if (error) *error = why.empty() ? "not a property-list dictionary" : why;
        return nullptr;
    }
    auto config = std::make_unique<ParticleConfig>();
    ParticleConfig& c = *config;
    ConfigReader r(*dict);
    constexpr float kBig = 1e6f;
    r.number("duration", c.duration, -1.f, kBig);
    // Values between -1 and 0 survive the clamp, so -0.25 becomes -1 here and every endless effect
    // carries the same duration.
    if (c.duration < 0.f) c.duration = -1.f;
    // The reader writes floats only, so the count takes a detour through one. Whole numbers up to
    // the cap are exact in a float, and a fraction is cut off: 99.9 gives 99.
    float maxParticles = static_cast<float>(c.maxParticles);
    r.number("maxParticles", maxParticles, 0.f, static_cast<float>(kMaxParticlesCap));
    c.maxParticles = static_cast<int>(maxParticles);
    r.number("emissionRate", c.emissionRate, 0.f, 1e5f);
    r.number("life", c.life, 0.f, 3600.f);
    r.number("lifeVariance", c.lifeVariance, 0.f, 3600.f);
    r.number("speed", c.speed, -kBig, kBig);
    r.number("speedVariance", c.speedVariance, 0.f, kBig);
    r.number("angle", c.angle, -kBig, kBig);
    r.number("angleVariance", c.angleVariance, 0.f, 360.f);
    r.number("gravityX", c.gravity.x, -kBig, kBig);
    r.number("gravityY", c.gravity.y, -kBig, kBig);
    r.number("positionVarianceX", c.positionVariance.x, 0.f, kBig);
    r.number("positionVarianceY", c.positionVariance.y, 0.f, kBig);
    r.number("startSize", c.startSize, 0.f, 1e4f);
    r.number("startSizeVariance", c.startSizeVariance, 0.f, 1e4f);
    r.number("endSize", c.endSize, 0.f, 1e4f);
    r.number("startColorRed", c.startColor[0], 0.f, 1.f);
    r.number("startColorGreen", c.startColor[1], 0.f, 1.f);
    r.number("startColorBlue", c.startColor[2], 0.f, 1.f);
    r.number("startColorAlpha", c.startColor[3], 0.f, 1.f);
    r.number("endColorRed", c.endColor[0], 0.f, 1.f);
    r.number("endColorGreen", c.endColor[1], 0.f, 1.f);
    r.number("endColorBlue", c.endColor[2], 0.f, 1.f);
    r.number("endColorAlpha", c.endColor[3], 0.f, 1.f);
    r.text("texture", c.texture);
    if (error) *error = r.ignoredKeys();
    return config;
}

ParticleSystem::ParticleSystem() {
    setAnchorPoint({0.5f, 0.5f});
}

// Never returns null: callers get a node they can add to the scene even when the file is missing
// or damaged.
std::unique_ptr<ParticleSystem> ParticleSystem::create(const std::string& file) {
    std::string path = FileUtils::instance().fullPathForFilename(file);
    std::optional<std::string> text;
    if (!path.empty()) text = FileUtils::instance().readFile(path);
    std::string why;
    std::unique_ptr<ParticleConfig> config;
    if (text) config = parseParticleConfig(*text, &why);
    // The name is recorded as soon as firstComplaintAbout runs, so it must come after the test for
    // a problem; otherwise a good load would use up the one report.
    if ((!config || !why.empty()) && firstComplaintAbout(file)) {
        if (!text) {
            log("ParticleSystem: cannot read \"%s\"; showing nothing", file.c_str());
        } else if (!config) {
            log("ParticleSystem: \"%s\" is damaged (%s); showing nothing", file.c_str(),
                why.c_str());
        } else {
            log("ParticleSystem: \"%s\": %s", file.c_str(), why.c_str());
        }
    }
    auto system = std::make_unique<ParticleSystem>();
    if (!config) {
        // Without setup there is nothing to emit, and being inactive with no particles already
        // counts as finished, so update can remove the node at once if auto-removal is on.
        system->active_ = false;
        return system;
    }
    // The picture sits beside its particle file; a bare name through the search paths is the
    // fallback.
    std::string texture = config->texture;
    if (!texture.empty()) {
        // For "fx/hatch.plist" the prefix is "fx/"; a path without a slash gives an empty prefix,
        // leaving the bare picture name.
        std::size_t slash = path.find_last_of('/');
        std::string beside = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + texture;
        if (FileUtils::instance().isFileExist(beside)) texture = beside;
    }
    system->setup(*config, texture);
    return system;
}

std::unique_ptr<ParticleSystem> ParticleSystem::createWithConfig(const ParticleConfig& config) {
    auto system = std::make_unique<ParticleSystem>();
    system->setup(config, config.texture);
    return system;
}

// Both factories end here. The particle cap is applied again because createWithConfig takes
// settings that never went through the parser. config_.texture keeps the name from the settings,
// while texturePath_ holds the path found for the name passed in.
void ParticleSystem::setup(const ParticleConfig& config, const std::string& texture) {
    config_ = config;
    config_.maxParticles = std::clamp(config.maxParticles, 0, kMaxParticlesCap);
    texturePath_ =
        texture.empty() ? std::string() : TextureRegistry::instance().lookup(texture).fullPath;
    // Every particle the system may hold is allocated here, not while it runs.
    particles_.reserve(static_cast<std::size_t>(config_.maxParticles));
}

// Particles already in flight are left to update, which goes on ageing them. The carry is dropped
// so that no part-earned particle is left over.
void ParticleSystem::stopSystem() {
    active_ = false;
    emitCarry_ = 0.f;
}

// Starts the effect afresh with the same settings and picture. Clearing the vector keeps its
// capacity, so the reservation made in setup still holds.
void ParticleSystem::resetSystem() {
    active_ = true;
    elapsed_ = 0.f;
    emitCarry_ = 0.f;
    particles_.clear();
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

// Adds at most one particle and does not check the capacity itself; update does that before each
// call.
void ParticleSystem::emit() {
    const ParticleConfig& c = config_;
    float life = std::max(0.f, c.life + c.lifeVariance * spread());
    // A life of 1 with a variance of 2 can come out as low as -1. Such a draw makes no particle,
    // but the caller still pays for it from the carry, so its loop ends.
    if (life <= 0.f) return;
    // The angle turns anticlockwise from the x axis: 90 degrees at speed 50 gives a velocity of
    // about (0, 50). A negative speed flies the opposite way.
    float radians = (c.angle + c.angleVariance * spread()) * std::numbers::pi_v<float> / 180.f;
    float speed = c.speed + c.speedVariance * spread();
    Particle p;
    p.pos = {c.positionVariance.x * spread(), c.positionVariance.y * spread()};
    p.vel = {std::cos(radians) * speed, std::sin(radians) * speed};
    p.life = life;
    p.age = 0.f;
    p.size0 = std::max(0.f, c.startSize + c.startSizeVariance * spread());
    p.size1 = c.endSize;
    particles_.push_back(p);
}

void ParticleSystem::update(float dt) {
    // Written as a negation so that a NaN step is refused too; one bad step would otherwise spoil
    // every age and position for good.
    if (!(dt > 0.f) || !std::isfinite(dt)) return;

    // Living particles move before new ones are emitted, so a new particle is first drawn at its
    // spawn point with age 0.
    for (std::size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.age += dt;
        if (p.age >= p.life) {
            // The last particle fills the gap, which avoids shifting the rest but does not keep
            // their order. The index stays put because the particle moved in has not been aged
            // yet.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        // Velocity changes before position: with gravity -100 and a step of 0.1, a particle at
        // rest gains -10 and moves -1 in the same step.
        p.vel += config_.gravity * dt;
        p.pos += p.vel * dt;
        ++i;
    }

    if (active_) {
        // Only the part of this frame that lies inside the duration emits.
        float emitting = dt;
        // With a duration of 1, 0.95 elapsed and a step of 0.1, only 0.05 seconds emit. If
        // setDuration has put the end in the past, the lower bound makes it 0.
        if (config_.duration >= 0.f) emitting = std::clamp(config_.duration - elapsed_, 0.f, dt);
        elapsed_ += dt;
        // Fractions of a particle carry over between frames. At 10 per second and steps of 0.04
        // the carry grows 0.4, 0.8, 1.2; the third step emits one and keeps 0.2.
        emitCarry_ += emitting * config_.emissionRate;
        auto capacity = static_cast<std::size_t>(config_.maxParticles);
        while (emitCarry_ >= 1.f && particles_.size() < capacity) {
            emit();
            emitCarry_ -= 1.f;
        }
        // A full system does not save up a burst for when room comes free.
        emitCarry_ = std::min(emitCarry_, 1.f);
        if (config_.duration >= 0.f && elapsed_ >= config_.duration) stopSystem();
    }

    // Waits until emission has ended and the last particle has died. No member is touched after
    // the call, so it does not matter if leaving the parent destroys this node.
    if (!active_ && particles_.empty() && autoRemove_ && getParent()) removeFromParent();
}

void ParticleSystem::draw(Renderer& renderer, const Affine& world, uint8_t displayedOpacity) {
    Color3B tint = getColor();
    for (const Particle& p : particles_) {
        // Fraction of the life used up, which drives both the size and the colour blend.
        float t = p.life > 0.f ? std::clamp(p.age / p.life, 0.f, 1.f) : 1.f;
        float half = lerp(p.size0, p.size1, t) * 0.5f;
        if (half <= 0.f) continue;
        // Red, green and blue are scaled by the node's colour and alpha by its opacity. Going from
        // 1 to 0 at t = 0.25 with a scale of 200 gives 150.
        auto channel = [&](int i, uint8_t scale) {
            float v =
                lerp(config_.startColor[i], config_.endColor[i], t) * static_cast<float>(scale);
            return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        };
        Color4B color{channel(0, tint.r), channel(1, tint.g), channel(2, tint.b),
                      channel(3, displayedOpacity)};
        // Each corner goes through the world transform, so particles follow the emitter when it
        // moves, turns or scales.
        Quad corners = {world.apply({p.pos.x - half, p.pos.y - half}),
                        world.apply({p.pos.x + half, p.pos.y - half}),
                        world.apply({p.pos.x + half, p.pos.y + half}),
                        world.apply({p.pos.x - half, p.pos.y + half})};
        // The choice rests on the configured name, not on the path that was looked up.
        if (config_.texture.empty()) {
            renderer.fillQuad(corners, color);
        } else {
            renderer.drawTexturedQuad(texturePath_, corners, UvRect{}, color);
        }
    }
}

}  // namespace engine
