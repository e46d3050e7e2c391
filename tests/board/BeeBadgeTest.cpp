// A bee's level number reads upright wherever the bee flies: the badge of its skeleton is drawn
// level at every turn of the flight loop, while the rest of the bee turns with it.
#include <cmath>

#include "BoardFixture.h"
#include "engine/core/Renderer.h"
#include "engine/media/Skeleton.h"

namespace {

class QuadRecorder : public engine::Renderer {
public:
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string&, const engine::Quad& corners, engine::UvRect,
                          engine::Color4B) override {
        quads.push_back(corners);
    }
    void fillQuad(const engine::Quad&, engine::Color4B) override {}
    void drawText(const engine::TextRun&, const engine::Quad&, engine::Color4B) override {}
    void endFrame() override {}
    std::vector<engine::Quad> quads;
};

// Level and not mirrored: the first corner is the bottom-left one.
bool upright(const engine::Quad& q) {
    return std::fabs(q[0].y - q[1].y) < 1e-2f && std::fabs(q[0].x - q[3].x) < 1e-2f &&
           q[1].x > q[0].x && q[3].y > q[0].y;
}

}  // namespace

TEST_F(BoardTest, FlyingBeesBadgeReadsUprightAtEveryTurnOfTheLoop) {
    firstStart();
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 12, "inmove");
    PlayArea* play = boot();
    engine::Sprite* bee = play->imageMove[0][0];
    engine::Skeleton* skeleton = PlayArea::beeSkeleton(bee);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_FALSE(skeleton->isEmpty()) << "content not built";

    int turnsSeen = 0;
    float lastTurn = 1.f;
    // A level-12 lap takes about 0.77 s: two laps go through every corner's turn.
    for (int frame = 0; frame < 100; ++frame) {
        frames(1);
        if (bee->getRotation() == lastTurn) continue;
        lastTurn = bee->getRotation();
        ++turnsSeen;
        SCOPED_TRACE(lastTurn);
        QuadRecorder renderer;
        bee->visit(renderer, play->nodeToWorldTransform(), 255);
        ASSERT_FALSE(renderer.quads.empty());
        // The badge is the skeleton's last part, drawn over the bee.
        EXPECT_TRUE(upright(renderer.quads.back()));
        if (std::fmod(std::fabs(lastTurn), 90.f) != 0.f) {
            EXPECT_FALSE(upright(renderer.quads[renderer.quads.size() - 2]));
        }
    }
    EXPECT_GE(turnsSeen, 6);
}
