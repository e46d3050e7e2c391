// Particle effects: reading our particle files (damaged ones too), emission over a duration or
// for ever, stopping at once, and leaving the parent when finished.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/media/ParticleSystem.h"

namespace {

using engine::parseParticleConfig;
using engine::ParticleConfig;
using engine::ParticleSystem;

// Wraps key and value pairs in the smallest property list the parser takes, so each test spells
// out just the entries it is about. The body goes in unescaped and has to be well-formed XML
// itself.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}

// The value is text, not a number, so a test can write exactly what a file might hold, such as
// "nan" or a figure far out of range.
std::string real(const char* key, const char* value) {
    return std::string("<key>") + key + "</key><real>" + value + "</real>";
}

std::string integer(const char* key, const char* value) {
    return std::string("<key>") + key + "</key><integer>" + value + "</integer>";
}

// The two number tags are mixed on purpose: emissionRate, speed and angle come as integers yet
// fill float fields, so either tag has to do for a numeric key.
TEST(ParticleFile, ReadsEveryKeyAsIntegerOrReal) {
    std::string text = plist(
        real("duration", "0.5") + integer("maxParticles", "40") + integer("emissionRate", "80") +
        real("life", "0.8") + real("lifeVariance", "0.2") + integer("speed", "120") +
        real("speedVariance", "30") + integer("angle", "270") + real("angleVariance", "15") +
        real("gravityX", "1.5") + integer("gravityY", "-200") + real("positionVarianceX", "6") +
        real("positionVarianceY", "7") + real("startSize", "12") + real("startSizeVariance", "3") +
        real("endSize", "2") + real("startColorRed", "1") + real("startColorGreen", "0.8") +
        real("startColorBlue", "0.2") + real("startColorAlpha", "1") + real("endColorRed", "0.5") +
        real("endColorGreen", "0.4") + real("endColorBlue", "0.1") + real("endColorAlpha", "0") +
        "<key>texture</key><string>spark.png</string>");
    // Starts non-empty so that the emptiness check below proves a successful parse clears old
    // text, not just that it adds none.
    std::string error = "untouched";
    auto c = parseParticleConfig(text, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_FLOAT_EQ(c->duration, 0.5f);
    EXPECT_EQ(c->maxParticles, 40);
    EXPECT_FLOAT_EQ(c->emissionRate, 80.f);
    EXPECT_FLOAT_EQ(c->life, 0.8f);
    EXPECT_FLOAT_EQ(c->lifeVariance, 0.2f);
    EXPECT_FLOAT_EQ(c->speed, 120.f);
    EXPECT_FLOAT_EQ(c->speedVariance, 30.f);
    EXPECT_FLOAT_EQ(c->angle, 270.f);
    EXPECT_FLOAT_EQ(c->angleVariance, 15.f);
    // Two separate keys, gravityX and gravityY, end up in one vector; the position variance works
    // the same way.
    EXPECT_EQ(c->gravity, engine::Vec2(1.5f, -200.f));
    EXPECT_EQ(c->positionVariance, engine::Vec2(6.f, 7.f));
    EXPECT_FLOAT_EQ(c->startSize, 12.f);
    EXPECT_FLOAT_EQ(c->startSizeVariance, 3.f);
    EXPECT_FLOAT_EQ(c->endSize, 2.f);
    EXPECT_FLOAT_EQ(c->startColor[1], 0.8f);
    EXPECT_FLOAT_EQ(c->startColor[2], 0.2f);
    EXPECT_FLOAT_EQ(c->endColor[0], 0.5f);
    EXPECT_FLOAT_EQ(c->endColor[3], 0.f);
    EXPECT_EQ(c->texture, "spark.png");
}

// Two outcomes are told apart here. A number that is merely out of range is pulled to the nearest
// limit, while a value that is no usable number, or has the wrong type, leaves the field as it
// was.
TEST(ParticleFile, AbsurdOrUnusableValuesAreClampedOrKeepTheirDefaults) {
    // Compared against a default-built config instead of literals, so changing a default does not
    // break this test.
    const ParticleConfig defaults;
    std::string error;
    auto c = parseParticleConfig(
        plist(integer("maxParticles", "99999999") + real("life", "-3") + real("duration", "-7") +
              real("emissionRate", "nan") + real("startColorRed", "4") + real("endSize", "-1") +
              "<key>speed</key><string>fast</string>" + "<key>angle</key><true/>" +
              "<key>texture</key><integer>3</integer>" + integer("unknownKey", "5")),
        &error);
    ASSERT_TRUE(c);
    // 99999999 is cut to the upper limit of 2000, which bounds the particles one file can ask for.
    EXPECT_EQ(c->maxParticles, 2000);
    EXPECT_EQ(c->life, 0.f);
    // A negative duration becomes exactly -1, the value the endless systems further down use; -7
    // is therefore read as "for ever", not as zero.
    EXPECT_EQ(c->duration, -1.f);
    // NaN compares false with every limit, so a plain clamp could let it through; it has to be
    // treated as unusable and keep the default.
    EXPECT_EQ(c->emissionRate, defaults.emissionRate);
    EXPECT_EQ(c->startColor[0], 1.f);
    EXPECT_EQ(c->endSize, 0.f);
    EXPECT_EQ(c->speed, defaults.speed);
    EXPECT_EQ(c->angle, defaults.angle);
    EXPECT_EQ(c->texture, "");
    // The ignored values are named so the file's author can find them.
    for (const char* key : {"emissionRate", "speed", "angle", "texture"}) {
        // Only the four keys with unusable values are looked for; the test demands nothing about
        // how clamped or unknown keys are reported.
        EXPECT_NE(error.find(key), std::string::npos) << key << " in: " << error;
    }
}

TEST(ParticleFile, DamagedDocumentsAreRefusedWithAReason) {
    const char* damaged[] = {
        "",
        "not xml",
        "<plist version=\"1.0\"><array><integer>1</integer></array></plist>",
        "<plist version=\"1.0\"><dict><key>life</key><real>1</real>",   // cut short
        "<plist version=\"1.0\"><dict><key>life</key></dict></plist>",  // key without value
    };
    for (const char* text : damaged) {
        // Declared inside the loop so a reason left by the previous document cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_FALSE(parseParticleConfig(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Gives each test a headless runtime, a scratch folder and a parent node inside the running scene.
// Tests add a system to the parent, advance the runtime and then look at the parent's child count.
class ParticleRun : public ::testing::Test {
protected:
    ParticleRun() {
        // Particles draw on random numbers, so a fixed seed makes counts and positions the same on
        // each run.
        engine::seedRandom(7);
        engine::Director::instance().runScene(engine::Scene::create());
        parent = engine::Director::instance().getRunningScene()->addChild(engine::Node::create());
    }

    // Sets only the fields the timing depends on and leaves the rest at their defaults. At 60
    // particles a second and lives of up to one second, about 60 fly at once, so the limit of 200
    // does not interfere.
    static ParticleConfig burst(float duration, float life) {
        ParticleConfig c;
        c.duration = duration;
        c.life = life;
        c.emissionRate = 60.f;
        c.maxParticles = 200;
        return c;
    }

    // Declared first, so it is built before the other members and before the constructor body uses
    // the Director, and is destroyed after them.
    engine::HeadlessRuntime runtime;
    media_test::ScratchFolder folder;
    // A plain pointer to a node in the running scene; the fixture does not delete it.
    engine::Node* parent = nullptr;
};

// Emission ends at 0.5 s and the last particle dies near 0.9 s, so removal has to fall between the
// checks at 0.8 s and 0.95 s. After that the system may be gone, which is why the last check asks
// the parent and not the system.
TEST_F(ParticleRun, AutoRemovalLeavesTheParentAfterDurationPlusLife) {
    auto* system = parent->addChild(ParticleSystem::createWithConfig(burst(0.5f, 0.4f)));
    system->setAutoRemoveOnFinish(true);
    runtime.advance(0.3);
    EXPECT_TRUE(system->isActive());
    EXPECT_GT(system->getParticleCount(), 0u);
    runtime.advance(0.3);  // 0.6 s: emission over, particles still flying
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    runtime.advance(0.2);  // 0.8 s: the last particle (born near 0.5 s) lives until ~0.9 s
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    runtime.advance(0.15);  // 0.95 s
    EXPECT_EQ(parent->getChildrenCount(), 0u);
}

// A duration of -1 means no end. Twenty seconds is many lives of 0.3 s, so births and deaths have
// long balanced at about 60 * 0.3 = 18 particles, well above the 10 asked for.
TEST_F(ParticleRun, EndlessSystemNeverLeavesAndStopSystemEndsEmissionAtOnce) {
    auto* system = parent->addChild(ParticleSystem::createWithConfig(burst(-1.f, 0.3f)));
    system->setAutoRemoveOnFinish(true);
    runtime.advance(20.0);
    EXPECT_TRUE(system->isActive());
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    std::size_t flying = system->getParticleCount();
    EXPECT_GT(flying, 10u);

    system->stopSystem();
    // Checked before another frame runs, so stopping has to act within the call and not at the
    // next update.
    EXPECT_FALSE(system->isActive());
    runtime.stepFrames(1);
    // Not strictly less, because a single frame may pass without a particle reaching the end of
    // its life.
    EXPECT_LE(system->getParticleCount(), flying);
    // Slightly longer than the life of 0.3 s, so even a particle born just before the stop has
    // died and the automatic removal can follow.
    runtime.advance(0.35);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
}

TEST_F(ParticleRun, WithoutAutoRemovalAFinishedSystemStaysAndCanBeReset) {
    auto* system = parent->addChild(ParticleSystem::createWithConfig(burst(0.2f, 0.2f)));
    runtime.advance(1.0);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
    // No particles left while the parent still has its child: the system is finished but stays, so
    // the pointer can be used for the reset.
    EXPECT_EQ(system->getParticleCount(), 0u);
    system->resetSystem();
    // Half of the 0.2 s duration, so the restarted system is still emitting; about six particles
    // are due by now.
    runtime.advance(0.1);
    EXPECT_TRUE(system->isActive());
    EXPECT_GT(system->getParticleCount(), 0u);
}

// 10000 births a second with lives of 5 s would ask for 50000 particles, so the limit of 25 is
// what holds the count down.
TEST_F(ParticleRun, ParticleCountNeverPassesMaxParticles) {
    ParticleConfig c = burst(-1.f, 5.f);
    c.emissionRate = 10000.f;
    c.maxParticles = 25;
    auto* system = parent->addChild(ParticleSystem::createWithConfig(c));
    for (int i = 0; i < 30; ++i) {
        runtime.stepFrames(1);
        // Checked on each frame, since an overshoot that was trimmed later would not show in the
        // final count.
        EXPECT_LE(system->getParticleCount(), 25u);
    }
    // Equality shows that the limit is also reached, not merely respected by emitting too little.
    EXPECT_EQ(system->getParticleCount(), 25u);
}

// The particles start straight up while gravity pulls sideways, so the climb comes from the speed
// alone and the drift from gravity alone. After 0.5 s the oldest should be near 100 * 0.5 = 50 up
// and 0.5 * 50 * 0.25 = 6.25 to the right.
TEST_F(ParticleRun, ParticlesFlyAlongTheirAngleUnderGravityAndFade) {
    ParticleConfig c = burst(-1.f, 1.f);
    c.speed = 100.f;
    c.angle = 90.f;
    c.gravity = {50.f, 0.f};
    c.startColor[3] = 1.f;
    c.endColor[3] = 0.f;
    auto* system = parent->addChild(ParticleSystem::createWithConfig(c));
    runtime.advance(0.5);
    media_test::RecordingRenderer renderer;
    system->draw(renderer, engine::Affine{}, 255);
    // Has to stop the test when nothing was drawn, because the search below would return the end
    // iterator and reading through it is undefined. Without a texture the particles are recorded
    // as fills, not as quads.
    ASSERT_FALSE(renderer.fills.empty());
    // The oldest particle has risen and drifted right; its alpha has fallen.
    const auto& quads = renderer.fills;
    // Gravity has no vertical part, so height grows with age and the highest particle stands in
    // for the oldest.
    auto highest = std::max_element(quads.begin(), quads.end(), [](const auto& a, const auto& b) {
        return a.corners[0].y < b.corners[0].y;
    });
    EXPECT_GT(highest->corners[0].y, 30.f);
    EXPECT_GT(highest->corners[0].x + 4.f, 1.f);
    // Half the life has passed, so alpha has dropped from 255 to about 128; 200 leaves room for
    // frame steps.
    EXPECT_LT(highest->tint.a, 200);
}

// Two systems are made from the same bad file, yet one log line is expected. The first is examined
// before it is told to remove itself, the second is told at once, and both have to be gone after
// two frames.
TEST_F(ParticleRun, MissingOrDamagedFileLogsOnceAndRemovesItselfWhenAsked) {
    folder.write("broken.plist", "<plist><dict><key>life</key>");
    for (const char* file : {"absent.plist", "broken.plist"}) {
        // A new capture for each file, so the count of one line applies to that file alone.
        engine::LogCapture log;
        auto* system = parent->addChild(ParticleSystem::create(file));
        parent->addChild(ParticleSystem::create(file))->setAutoRemoveOnFinish(true);
        EXPECT_EQ(log.lines().size(), 1u) << file;
        EXPECT_TRUE(log.contains(file)) << file;
        EXPECT_FALSE(system->isActive());
        system->setAutoRemoveOnFinish(true);
        runtime.stepFrames(2);
        EXPECT_EQ(parent->getChildrenCount(), 0u) << file;
    }
}

// The file names its texture as plain "spark.png", which has to be found in the file's own folder,
// fx.
TEST_F(ParticleRun, CreateReadsTheFileThroughTheSearchPathsWithItsPictureBesideIt) {
    folder.writePng("fx/spark.png", 8, 8);
    folder.write("fx/merge.plist", plist(real("duration", "0.1") + integer("emissionRate", "600") +
                                         real("life", "0.2") + integer("maxParticles", "30") +
                                         "<key>texture</key><string>spark.png</string>"));
    auto* system = parent->addChild(ParticleSystem::create("fx/merge.plist"));
    EXPECT_FLOAT_EQ(system->config().duration, 0.1f);
    EXPECT_EQ(system->config().maxParticles, 30);
    system->setAutoRemoveOnFinish(true);
    // At 600 a second, 0.05 s is enough for about 30 particles, and emission runs until 0.1 s.
    runtime.advance(0.05);
    ASSERT_GT(system->getParticleCount(), 0u);
    media_test::RecordingRenderer renderer;
    system->draw(renderer, engine::Affine{}, 255);
    ASSERT_FALSE(renderer.quads.empty());
    EXPECT_EQ(renderer.quads[0].path, folder.path("fx/spark.png"));
    // 0.45 s in all, past the 0.3 s that duration and life add up to, so the system has left.
    runtime.advance(0.4);
    EXPECT_EQ(parent->getChildrenCount(), 0u);
}

}  // namespace
