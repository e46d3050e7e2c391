// The skeletal-animation runtime: reading skeleton and atlas files (damaged ones too), bounds
// and scale, playing, switching and looping animations on track 0, and drawing the regions.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Skeleton.h"

namespace {

using engine::Rect;
using engine::Skeleton;
using engine::Vec2;
using media_test::RecordingRenderer;
using media_test::ScratchFolder;

// Each region line gives a name, then x, y, width and height in page pixels: the wing starts at x
// 40, directly right of the body. The line starting with # is a comment and has to be skipped.
const char* const kAtlas =
    "page: bee.png\n"
    "# body and one wing\n"
    "region: body 0 0 40 30\n"
    "region: wing 40 0 20 10\n";

// A body with one wing. "animation" flaps the wing to 90 degrees and back over 1 s;
// "animation2" lifts the body by 10 and doubles the root's scale over 0.5 s.
const char* const kSkeleton = R"({
  "skeleton": {"width": 80, "height": 60},
  "bones": [
    {"name": "root"},
    {"name": "body", "parent": "root"},
    {"name": "wing", "parent": "body", "x": 10, "y": 15}
  ],
  "slots": [
    {"name": "body", "bone": "body", "attachment": "body"},
    {"name": "wing", "bone": "wing", "attachment": "wing"}
  ],
  "attachments": {
    "body": {"region": "body", "width": 40, "height": 30},
    "wing": {"region": "wing", "x": 0, "y": 5, "width": 20, "height": 10}
  },
  "animations": {
    "animation": {"duration": 1.0, "bones": {"wing": {"rotate": [
        {"time": 0, "value": 0}, {"time": 0.5, "value": 90}, {"time": 1, "value": 0}]}}},
    "animation2": {"duration": 0.5, "bones": {
        "body": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 0.5, "x": 0, "y": 10}]},
        "root": {"scale": [{"time": 0, "x": 1, "y": 1}, {"time": 0.5, "x": 2, "y": 2}]}}}
  }
})";

// The mean of the corners is the middle of the quad at any rotation, so tests can compare places
// without caring how a part is turned.
Vec2 centre(const media_test::DrawnQuad& q) {
    return (q.corners[0] + q.corners[1] + q.corners[2] + q.corners[3]) * 0.25f;
}

// Where the skeleton's parts are drawn, with the node's content at the origin.
std::vector<media_test::DrawnQuad> drawn(Skeleton& s) {
    // A new recorder for each call, so the list holds one drawing only. Quads come in slot order:
    // index 0 is the body and index 1 the wing.
    RecordingRenderer renderer;
    s.draw(renderer, engine::Affine{}, 255);
    return renderer.quads;
}

class SkeletonFiles : public ::testing::Test {
protected:
    // The picture, atlas and skeleton files are written before any test creates a skeleton from
    // them.
    SkeletonFiles() {
        folder.writePng("bee.png", 64, 32);
        folder.write("bee.atlas", kAtlas);
        folder.write("bee.json", kSkeleton);
        engine::Director::instance().runScene(engine::Scene::create());
        scene = engine::Director::instance().getRunningScene();
    }
    engine::HeadlessRuntime runtime;
    ScratchFolder folder;
    engine::Scene* scene = nullptr;
};

// At scale 0.5 the declared 80 by 60 becomes 40 by 30, centred on the origin, hence -20 and -15.
// Moving the node to (300, 200) shifts that box to (280, 185).
TEST_F(SkeletonFiles, SetupPoseBoundsAreCentredOnThePositionAndScaled) {
    auto* bee = scene->addChild(Skeleton::create("bee.json", "bee.atlas", 0.5f));
    ASSERT_FALSE(bee->isEmpty());
    bee->setPosition(300, 200);
    EXPECT_EQ(bee->getSkeletonBounds(), Rect(-20, -15, 40, 30));
    EXPECT_EQ(bee->getBoundingBox(), Rect(280, 185, 40, 30));

    // The body region sits on the skeleton's origin, i.e. the content's centre.
    auto quads = drawn(*bee);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(centre(quads[0]), Vec2(20, 15));
    // The body's 40 by 30 is halved to 20 by 15, so its lower left corner lies 10 and 7.5 from the
    // centre (20, 15).
    EXPECT_EQ(quads[0].corners[0], Vec2(10, 7.5f));
    EXPECT_EQ(quads[0].path, folder.path("bee.png"));
    // Regions are cut from the page in pixels from its top-left corner.
    EXPECT_FLOAT_EQ(quads[1].uv.u0, 40.f / 64.f);
    // The wing covers page pixels 40 to 60 across and 0 to 10 down on a page of 64 by 32; the
    // divisors are the size of the picture file.
    EXPECT_FLOAT_EQ(quads[1].uv.u1, 60.f / 64.f);
    EXPECT_FLOAT_EQ(quads[1].uv.v0, 0.f);
    EXPECT_FLOAT_EQ(quads[1].uv.v1, 10.f / 32.f);
}

// A bone kept upright draws its pictures level at any turn of the skeleton, its parents and
// the pose (the wing flaps to 90 degrees), at its bone's place and size; the others still turn.
TEST_F(SkeletonFiles, UprightBoneDrawsLevelAtAnyTurnInItsPlace) {
    auto* bee = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    // No bone has this name, so the call reports false.
    EXPECT_FALSE(bee->setBoneUpright("badge"));
    ASSERT_TRUE(bee->setBoneUpright("wing"));
    bee->setAnimation(0, "animation", true);
    // Moves the animation by hand to the top of the flap, where the wing bone is turned by 90
    // degrees. A level picture therefore cannot be a leftover of the setup pose.
    bee->update(0.5f);
    // Level means that the bottom edge is horizontal and the left edge vertical. A picture that is
    // mirrored or upside down passes too, so the signed width and height are checked separately.
    auto level = [](const engine::Quad& q) {
        return std::fabs(q[0].y - q[1].y) < 1e-3f && std::fabs(q[0].x - q[3].x) < 1e-3f;
    };
    // Covers no turn, a slanted one, a right angle, upside down, and a negative turn of more than
    // half a circle.
    for (float degrees : {0.f, 35.f, 90.f, 180.f, -215.f}) {
        SCOPED_TRACE(degrees);
        const float a = degrees * 3.14159265f / 180.f;
        // Turned, then squeezed sideways as on the play layer.
        const engine::Affine world = engine::Affine{0.8f, 0.f, 0.f, 1.f, 0.f, 0.f}.after(
            engine::Affine{std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 0.f, 0.f});
        RecordingRenderer renderer;
        bee->draw(renderer, world, 255);
        ASSERT_EQ(renderer.quads.size(), 2u);
        const engine::Quad& wing = renderer.quads[1].corners;
        EXPECT_TRUE(level(wing));
        // The width keeps the sideways squeeze of the world transform, 0.8 * 20 = 16, while the
        // height stays 10: only the turning is taken out.
        EXPECT_NEAR(wing[1].x - wing[0].x, 0.8f * 20.f, 1e-3f);  // not mirrored either
        EXPECT_NEAR(wing[3].y - wing[0].y, 10.f, 1e-3f);
        // The wing bone stands at (10, 15) from the content's centre (40, 30); the picture
        // hangs 5 above it, level.
        const Vec2 expected = world.apply({50.f, 45.f}) + Vec2(0.f, 5.f);
        // The midpoint of two opposite corners is the centre of the quad.
        EXPECT_NEAR(((wing[0] + wing[2]) * 0.5f).distance(expected), 0.f, 1e-3f);
        // The body is not kept upright and has to turn with the world. One slanted angle shows
        // that; at 0 and 180 degrees its edges are level anyway.
        if (degrees == 35.f) {
            EXPECT_FALSE(level(renderer.quads[0].corners));
        }
    }
}

TEST_F(SkeletonFiles, PlaysSwitchesAndLoopsAnimationsOnTrackZero) {
    auto* bee = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    EXPECT_TRUE(bee->hasAnimation("animation"));
    ASSERT_TRUE(bee->setAnimation(0, "animation", true));
    EXPECT_EQ(bee->getCurrentAnimation(), "animation");
    // Wing centre: bone at (10, 15), attachment 5 up the bone; content centre at (40, 30).
    EXPECT_NEAR(centre(drawn(*bee)[1]).x, 50.f, 1e-3f);

    runtime.advance(0.5);  // wing turned 90 degrees counter-clockwise: 5 to the left
    // The attachment's offset of (0, 5) turned by 90 degrees is (-5, 0), so the centre moves from
    // (50, 50) to (45, 45). The tolerances cover the clock landing slightly beside the key time.
    Vec2 wing = centre(drawn(*bee)[1]);
    EXPECT_NEAR(wing.x, 45.f, 0.6f);
    EXPECT_NEAR(wing.y, 45.f, 0.5f);

    runtime.advance(1.0);  // 1.5 s: looped back to the same point of the flap
    // 1.5 s in a loop of 1 s leaves 0.5 s: the time reported is the position within the loop, not
    // the total played.
    EXPECT_NEAR(bee->getAnimationTime(), 0.5f, 0.02f);
    EXPECT_NEAR(centre(drawn(*bee)[1]).x, 45.f, 0.6f);

    ASSERT_TRUE(bee->setAnimation(0, "animation2", true));
    EXPECT_EQ(bee->getCurrentAnimation(), "animation2");
    // Exactly zero, since no frame has run after the switch.
    EXPECT_EQ(bee->getAnimationTime(), 0.f);
    // The wing is back at its setup pose; animation2 does not key it.
    EXPECT_NEAR(centre(drawn(*bee)[1]).x, 50.f, 1e-3f);

    runtime.advance(0.25);  // body lifted ~5, root scaled ~1.5
    Vec2 body = centre(drawn(*bee)[0]);
    // Halfway through, the body is lifted by 5 and the root scaled by 1.5. The root is the parent,
    // so its scale also stretches the lift: 30 + 1.5 * 5 = 37.5.
    EXPECT_NEAR(body.y, 30.f + 1.5f * 5.f, 0.5f);
    float width = drawn(*bee)[0].corners[1].x - drawn(*bee)[0].corners[0].x;
    // The body's width of 40 times 1.5.
    EXPECT_NEAR(width, 60.f, 1.5f);

    runtime.advance(0.5);  // 0.75 s into a 0.5 s loop
    EXPECT_NEAR(bee->getAnimationTime(), 0.25f, 0.02f);
    // Same point of the loop as the earlier measurement, so the body is back at the same height.
    EXPECT_NEAR(centre(drawn(*bee)[0]).y, body.y, 0.5f);
}

// Frames that are not drawn pose nothing, and the pose a draw computes late is exactly the one
// posing every frame would have shown: through a loop's wrap and a switch of animation.
TEST_F(SkeletonFiles, PosesOnlyForDrawsAndExactlyAsEveryFrame) {
    auto* everyFrame = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    auto* onlyAtEnd = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    const std::uint64_t atStart = onlyAtEnd->posesComputed();
    EXPECT_EQ(atStart, 1u);  // the setup pose, for the bounds
    for (auto* bee : {everyFrame, onlyAtEnd}) ASSERT_TRUE(bee->setAnimation(0, "animation", true));

    auto expectSameQuads = [&] {
        auto a = drawn(*everyFrame), b = drawn(*onlyAtEnd);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].corners, b[i].corners) << i;
    };
    for (int frame = 0; frame < 97; ++frame) {  // past the 1 s loop's wrap
        runtime.stepFrames(1);
        drawn(*everyFrame);
    }
    EXPECT_EQ(onlyAtEnd->posesComputed(), atStart);
    expectSameQuads();
    EXPECT_EQ(onlyAtEnd->posesComputed(), atStart + 1);

    for (auto* bee : {everyFrame, onlyAtEnd}) ASSERT_TRUE(bee->setAnimation(0, "animation2", true));
    runtime.stepFrames(1);
    drawn(*everyFrame);
    runtime.stepFrames(20);
    expectSameQuads();
    // A second draw of the same frame poses nothing again.
    const std::uint64_t drawnOnce = onlyAtEnd->posesComputed();
    drawn(*onlyAtEnd);
    EXPECT_EQ(onlyAtEnd->posesComputed(), drawnOnce);
    EXPECT_EQ(drawnOnce, atStart + 2);
}

TEST_F(SkeletonFiles, MissingAnimationIsLoggedAndKeepsTheCurrentPose) {
    auto* bee = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    bee->setAnimation(0, "animation", true);
    // A quarter second puts the wing in the middle of its upstroke, so a reset to the setup pose
    // would be noticed.
    runtime.advance(0.25);
    Vec2 before = centre(drawn(*bee)[1]);

    engine::LogCapture log;
    EXPECT_FALSE(bee->hasAnimation("fly"));
    EXPECT_FALSE(bee->setAnimation(0, "fly", true));
    // One line for both calls together, the question and the refused start.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("fly"));
    EXPECT_EQ(bee->getCurrentAnimation(), "animation");
    // Compared exactly: no time has passed, so the refused call must not have moved anything.
    EXPECT_EQ(centre(drawn(*bee)[1]), before);
    // And it keeps playing.
    runtime.advance(0.25);
    // 0.25 s and 0.25 s make 0.5 s, the top of the flap, so the clock went on from where it was
    // and did not restart.
    EXPECT_NEAR(centre(drawn(*bee)[1]).x, 45.f, 0.6f);
}

// After 2 s, four times its length, the animation stands at 0.5 s. The final keys give a lift of
// 10 at scale 2, so the body is at 30 + 20 = 50.
TEST_F(SkeletonFiles, AnimationThatDoesNotLoopHoldsItsLastPose) {
    auto* bee = scene->addChild(Skeleton::create("bee.json", "bee.atlas"));
    bee->setAnimation(0, "animation2", false);
    runtime.advance(2.0);
    EXPECT_FLOAT_EQ(bee->getAnimationTime(), 0.5f);
    EXPECT_NEAR(centre(drawn(*bee)[0]).y, 30.f + 2.f * 10.f, 1e-3f);
}

TEST_F(SkeletonFiles, BoundsWithoutADeclaredSizeCoverTheAttachmentsAroundTheOrigin) {
    std::string json = kSkeleton;
    const std::string declared = R"("width": 80, "height": 60)";
    // The searched text has to match the skeleton above letter for letter; if it is not found,
    // replace throws. A width of 0 with no height counts as no declared size.
    json.replace(json.find(declared), declared.size(), R"("width": 0)");
    // Saved under a new name, so a parse remembered for bee.json cannot answer for it.
    folder.write("nosize.json", json);
    auto bee = Skeleton::create("nosize.json", "bee.atlas");
    // The body spans x -20..20, y -15..15; the wing x 0..20, y 15..25. The box is widened
    // to stay centred on the origin.
    EXPECT_EQ(bee->getSkeletonBounds(), Rect(-20, -25, 40, 50));
}

// The two blocks each have their own capture, so the log lines of the absent and of the broken
// file are counted apart.
TEST_F(SkeletonFiles, MissingOrDamagedFilesLogOnceAndGiveAnEmptyPlaceholder) {
    folder.write("broken.json", "{\"bones\": [");
    {
        engine::LogCapture log;
        auto a = Skeleton::create("absent.json", "bee.atlas", 2.f);
        // The result is not needed. The call is there to show that a second try with the same
        // missing file adds no log line.
        Skeleton::create("absent.json", "bee.atlas");
        EXPECT_TRUE(a->isEmpty());
        // The scale applies to the placeholder too: 128 a side at scale 2, against the 64 expected
        // further down where no scale is given.
        EXPECT_EQ(a->getContentSize(), engine::Size(128, 128));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("absent.json"));
        // An empty skeleton has no animations, so the call returns false. It comes after the line
        // count, so what it may log does not matter there.
        EXPECT_FALSE(a->setAnimation(0, "animation", true));
        // Still drawn, as a visible placeholder.
        ASSERT_EQ(drawn(*a).size(), 1u);
        EXPECT_EQ(drawn(*a)[0].path, "");
    }
    {
        engine::LogCapture log;
        auto b = Skeleton::create("broken.json", "bee.atlas");
        auto c = Skeleton::create("broken.json", "bee.atlas");
        EXPECT_TRUE(b->isEmpty());
        EXPECT_TRUE(c->isEmpty());
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("broken.json"));
    }
}

TEST_F(SkeletonFiles, SkeletonsOfTheSameFilesShareOneParse) {
    auto first = Skeleton::create("bee.json", "bee.atlas");
    // A changed file is not read again until the cache is cleared.
    folder.write("bee.json", "{}");
    auto second = Skeleton::create("bee.json", "bee.atlas");
    EXPECT_FALSE(second->isEmpty());
    engine::clearSkeletonCache();
    engine::LogCapture log;
    auto third = Skeleton::create("bee.json", "bee.atlas");
    EXPECT_TRUE(third->isEmpty());
}

// Each row spoils one thing in the skeleton or the atlas. Every one has to give a null result and
// a reason.
TEST(SkeletonFile, DamagedInputsAreRefusedWithAReason) {
    // Takes the text by value and changes the first match in that copy, so the shared skeleton
    // stays whole for the next row. A pattern that is not found fails the test, since the row
    // would otherwise pass undamaged text as damaged.
    auto with = [](std::string from, const std::string& what, const std::string& by) {
        std::size_t at = from.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        if (at != std::string::npos) from.replace(at, what.size(), by);
        return from;
    };
    // Bones b0 to b1000, which makes 1001, each with its own name so that the number of them is
    // the problem and not a duplicate.
    std::string manyBones = R"({"bones": [{"name": "b0"})";
    for (int i = 1; i <= 1000; ++i) manyBones += R"(, {"name": "b)" + std::to_string(i) + "\"}";
    manyBones += "]}";
    // The brackets balance, so the text is not cut short. A reader that recursed without a limit
    // could run out of stack at 5000 levels.
    std::string deep = std::string(5000, '[') + std::string(5000, ']');
    struct Case {
        const char* what;
        std::string json;
        std::string atlas;
    };
    const std::string s = kSkeleton;
    // The edits keep the JSON readable where the content is what should be refused. For the
    // keyframes row, "rotate" becomes 5 and the old list moves under "x", so the brackets still
    // match. 1e300 fits a double but not a float.
    const Case cases[] = {
        {"not JSON", "{\"bones\": [", kAtlas},
        {"a list, not an object", "[1, 2]", kAtlas},
        {"no bones", "{}", kAtlas},
        {"unknown parent", with(s, R"("parent": "body")", R"("parent": "tail")"), kAtlas},
        {"child before parent (a cycle)", with(s, R"("parent": "root")", R"("parent": "wing")"),
         kAtlas},
        {"bone named twice", with(s, R"("name": "wing", "parent")", R"("name": "body", "parent")"),
         kAtlas},
        {"number of the wrong type", with(s, R"("x": 10)", R"("x": "10")"), kAtlas},
        {"bone without a name", with(s, R"({"name": "root"})", R"({"x": 1})"), kAtlas},
        {"slot on an unknown bone", with(s, R"("bone": "wing")", R"("bone": "leg")"), kAtlas},
        {"slot with an unknown attachment",
         with(s, R"("attachment": "wing")", R"("attachment": "x")"), kAtlas},
        {"attachment of an unknown region", with(s, R"("region": "wing")", R"("region": "leg")"),
         kAtlas},
        {"animation of an unknown bone", with(s, R"("wing": {"rotate")", R"("leg": {"rotate")"),
         kAtlas},
        {"keyframes not a list", with(s, R"("rotate": [)", R"("rotate": 5, "x": [)"), kAtlas},
        {"negative keyframe time",
         with(s, R"({"time": 0.5, "value": 90})", R"({"time": -1, "value": 90})"), kAtlas},
        {"number out of range", with(s, R"("x": 10)", R"("x": 1e300)"), kAtlas},
        {"too many bones", manyBones, kAtlas},
        {"nesting too deep", deep, kAtlas},
        {"atlas without a page", s, "region: body 0 0 40 30\n"},
        {"atlas region with too few numbers", s, "page: bee.png\nregion: body 0 0 40\n"},
        {"atlas region with a negative number", s, "page: bee.png\nregion: body 0 -1 40 30\n"},
        {"atlas region twice", s, "page: bee.png\nregion: body 0 0 4 3\nregion: body 1 1 4 3\n"},
        {"atlas with an unknown line", s, "page: bee.png\nregoin: body 0 0 40 30\n"},
        {"empty atlas", s, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(engine::parseSkeleton(c.json, c.atlas, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    // The undamaged pair has to parse; otherwise every row could be refused for a fault in the
    // text they share.
    EXPECT_NE(engine::parseSkeleton(s, kAtlas, &error), nullptr) << error;
}

// Each scale is accepted by itself, but eight of them multiply to 10 to the power 48, past the
// largest float of about 3.4e38. The overflow therefore appears only when the pose is worked out,
// after a successful parse.
TEST(SkeletonFile, APoseThatOverflowsIsNeitherDrawnNorGivenEndlessBounds) {
    // Eight bones, each scaling its parent's space a million times.
    std::string bones = R"({"name": "b0", "scaleX": 1e6, "scaleY": 1e6})";
    // The 45 degree turns make terms add and subtract in the combined transform, so infinite
    // values can also turn into NaN.
    for (int i = 1; i < 8; ++i) {
        bones += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" +
                 std::to_string(i - 1) + R"(", "scaleX": 1e6, "scaleY": 1e6, "rotation": 45})";
    }
    // The slot has no name and the attachment is an empty object; both are accepted, as the
    // successful parse below shows.
    std::string json = R"({"bones": [)" + bones +
                       R"(], "slots": [{"bone": "b7", "attachment": "body"}],)"
                       R"( "attachments": {"body": {}}})";
    std::string error;
    auto data = engine::parseSkeleton(json, kAtlas, &error);
    ASSERT_TRUE(data) << error;
    engine::LogCapture quiet;
    auto skeleton = Skeleton::createWithData(data);
    // A finite box of 64 a side around the origin takes the place of bounds that cannot be worked
    // out.
    EXPECT_EQ(skeleton->getSkeletonBounds(), Rect(-32, -32, 64, 64));
    // Nothing is drawn, not even the placeholder quad that an empty skeleton gives.
    EXPECT_TRUE(drawn(*skeleton).empty());
}

TEST(SkeletonFile, ManyKeyframesAreCappedOverTheWholeFile) {
    // Times rise from 0 to 5999, so the keys are in order and their number is the only thing wrong
    // with them.
    std::string keys = R"({"time": 0, "value": 0})";
    for (int i = 1; i < 6000; ++i)
        keys += R"(, {"time": )" + std::to_string(i) + R"(, "value": 1})";
    // The same 6000 keys go into two animations, 12000 in all, because the limit applies to the
    // sum over the file.
    std::string json = R"({"bones": [{"name": "root"}], "animations": {)"
                       R"("a": {"bones": {"root": {"rotate": [)" +
                       keys +
                       R"(]}}},)"
                       R"("b": {"bones": {"root": {"rotate": [)" +
                       keys + R"(]}}}}})";
    std::string error;
    EXPECT_EQ(engine::parseSkeleton(json, "page: p.png\n", &error), nullptr);
    // The reason has to mention keyframes, which rules out a refusal for something else, such as
    // the atlas having no regions.
    EXPECT_NE(error.find("keyframes"), std::string::npos) << error;
}

}  // namespace
