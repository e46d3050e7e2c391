// The game's time does not depend on the frame rate a host steps it at: a bee's lap, the honey
// of a simulated minute and the end of a boost's count-down are the same at 30, 60, 90 and 120
// frames a second, within the one frame a rate can round an event to. What runs once a frame
// (the counting labels) takes the same number of frames, so less time at a higher rate.
#include <cmath>
#include <cstdio>
#include <vector>

#include "BoardFixture.h"
#include "engine/core/Director.h"

namespace {

// The loop of a bee restored as the first flyer (see FlightLapTest.cpp), in design units.
constexpr double kToTheEndPoint = 310.3729 + 195.52563 + 185.76697 + 1015.5098 + 188.75117;
constexpr double kLap = kToTheEndPoint + 188.15045 + 701.20244;
constexpr int kRates[] = {30, 60, 90, 120};

struct Measured {
    unsigned long long honeyInAMinute = 0;
    double meanLapSeconds = 0.0;
    long countDownEndFrame = -1;
};

class FrameRate : public BoardTest {
protected:
    /// A level-`level` bee flying at `factor` with the booster started at frame 0, two
    /// simulated minutes and a little more at `fps`.
    Measured fly(int level, float factor, int fps) {
        useFreshState();
        runtime_->setFrameSeconds(1.f / static_cast<float>(fps));
        if (bootWithOneFlyingBee(level, factor) == nullptr) return {};
        play_->boostButtonEffect();

        Measured m;
        std::vector<long> passFrames;
        unsigned long long honey = 0;
        const long minute = 60L * fps;
        for (long frame = 1; frame <= 125L * fps; ++frame) {
            engine::Director::instance().stepFrame(1.f / static_cast<float>(fps));
            const unsigned long long now = NativeInterface::getJarTargetForLevel();
            if (now != honey && frame <= minute) passFrames.push_back(frame);
            honey = now;
            if (frame == minute) m.honeyInAMinute = honey;
            if (m.countDownEndFrame < 0 && speedBoost == 1) m.countDownEndFrame = frame;
        }
        if (passFrames.size() >= 2) {
            m.meanLapSeconds = static_cast<double>(passFrames.back() - passFrames.front()) /
                               static_cast<double>(fps) /
                               static_cast<double>(passFrames.size() - 1);
        }
        return m;
    }
};

}  // namespace

TEST_F(FrameRate, LapsHoneyAndCountDownsTakeTheSameTimeAtEveryRate) {
    std::printf("level factor fps | honey/min | mean lap s (exact) | count-down end frame\n");
    for (int level : {1, 12, 30}) {
        for (float factor : {1.f, 2.f}) {
            const double speed = level * 300.0 * factor;
            const double lap = kLap / speed;
            const double firstPass = kToTheEndPoint / speed;
            const auto passes = static_cast<unsigned long long>((60.0 - firstPass) / lap) + 1;
            for (int fps : kRates) {
                const Measured m = fly(level, factor, fps);
                std::printf("%5d %6.0f %3d | %9llu | %8.4f (%.4f) | %ld (%.3f s)\n", level,
                            static_cast<double>(factor), fps, m.honeyInAMinute, m.meanLapSeconds,
                            lap, m.countDownEndFrame,
                            static_cast<double>(m.countDownEndFrame) / fps);
                SCOPED_TRACE(testing::Message() << "level " << level << ", factor " << factor
                                                << ", " << fps << " frames a second");
                EXPECT_EQ(m.honeyInAMinute, passes * jarArray[level - 1]);
                // Each pass lands on the first frame that reaches it: one frame at most late.
                EXPECT_NEAR(m.meanLapSeconds, lap, 1.0 / fps);
                EXPECT_GE(m.countDownEndFrame, 120L * fps);
                EXPECT_LE(m.countDownEndFrame, 120L * fps + 1);
            }
        }
    }
}

TEST_F(FrameRate, CountingLabelsStepOnceAFrame) {
    for (int fps : kRates) {
        useFreshState();
        runtime_->setFrameSeconds(1.f / static_cast<float>(fps));
        firstStart();
        PlayArea* play = boot();
        runtime_->stepFrames(1);
        NativeInterface::setCoin(2500);
        int frames = 0;
        while (play->shownCoins != 2500 && frames < 1000) {
            runtime_->stepFrames(1);
            ++frames;
        }
        std::printf("%3d fps: the coin label closes 2500 in %d frames, %.3f s\n", fps, frames,
                    static_cast<double>(frames) / fps);
        EXPECT_EQ(frames, 25) << fps << " frames a second";
    }
}
