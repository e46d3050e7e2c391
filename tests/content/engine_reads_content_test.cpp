// The engine reads the built skeletons and particle files as the game will: through the
// resource search paths, with both bee animations present and every value accepted.
#include <gtest/gtest.h>

#include <string>

#include "content/content_files.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/Skeleton.h"
#include "engine/storage/FileUtils.h"

namespace content_test {
namespace {

// Search paths and the skeleton cache outlive a single test, so both are reset before and after:
// no test sees a skeleton cached by another.
class EngineReadsContent : public testing::Test {
protected:
    void SetUp() override {
        engine::FileUtils::instance().setSearchPaths({contentDir().string() + "/"});
        engine::clearSkeletonCache();
    }
    void TearDown() override {
        engine::FileUtils::instance().setSearchPaths({});
        engine::clearSkeletonCache();
    }
};

TEST_F(EngineReadsContent, EverySkeletonLoadsWithBothAnimations) {
    for (int level = 0; level <= 30; ++level) {
        // Level 0 stands for the plain "bee" files, which carry no number.
        const std::string stem = level ? "bee_" + std::to_string(level) : "bee";
        std::string error;
        // Parsing the text directly yields an error message to show; create() below then takes the
        // way through the search paths.
        EXPECT_TRUE(engine::parseSkeleton(readFile(contentDir() / (stem + ".json")),
                                          readFile(contentDir() / (stem + ".atlas")), &error))
            << stem << ": " << error;
        auto skeleton = engine::Skeleton::create(stem + ".json", stem + ".atlas", 1.f);
        ASSERT_FALSE(skeleton->isEmpty()) << stem;
        EXPECT_TRUE(skeleton->hasAnimation("animation")) << stem;
        EXPECT_TRUE(skeleton->hasAnimation("animation2")) << stem;
        if (level > 0) {
            // A numbered bee must fit a square of 100 units, with half a unit of slack. The plain
            // bee is not held to this.
            const engine::Rect bounds = skeleton->getSkeletonBounds();
            EXPECT_LE(bounds.size.width, 100.5f) << stem;
            EXPECT_LE(bounds.size.height, 100.5f) << stem;
        }
    }
}

TEST_F(EngineReadsContent, EveryParticleFileIsTakenWhole) {
    for (const char* file :
         {"mergeBeePartical.plist", "dropPartical.plist", "eggBrekPartical.plist"}) {
        // The parser reports here what it did not take, so a misspelt key fails the test instead
        // of being dropped silently.
        std::string ignored;
        const auto config = engine::parseParticleConfig(readFile(contentDir() / file), &ignored);
        ASSERT_TRUE(config) << file;
        EXPECT_TRUE(ignored.empty()) << file << ": " << ignored;
        EXPECT_FALSE(config->texture.empty()) << file;
    }
}

}  // namespace
}  // namespace content_test
