// Every lap of a flying bee yields, whatever its level, the flight speed factor and the frame
// time: at the top speeds a bee covers several hundred units a frame, more than the collection
// zone is wide.
#include <cmath>
#include <tuple>

#include "BoardFixture.h"
#include "engine/core/Director.h"

namespace {

// The loop of a bee restored as the first flyer, from (970, 238.755): the distances to the
// corner inside the collection zone and round the whole loop, in design units.
constexpr double kToTheEndPoint = 310.3729 + 195.52563 + 185.76697 + 1015.5098 + 188.75117;
constexpr double kLap = kToTheEndPoint + 188.15045 + 701.20244;

struct LapCase {
    int level;
    float factor;
    int framesPerSecond;
};

class FlightLaps : public BoardTest, public ::testing::WithParamInterface<LapCase> {};

}  // namespace

TEST_P(FlightLaps, EveryLapYieldsOnce) {
    const auto [level, factor, fps] = GetParam();
    ASSERT_NE(bootWithOneFlyingBee(level, factor), nullptr);

    // About a minute, ending half a lap after a pass so the bee is far from the zone.
    const double speed = level * 300.0 * factor;
    const double firstPass = kToTheEndPoint / speed;
    const double lap = kLap / speed;
    const long passes = std::lround(std::floor((60.0 - firstPass - lap / 2) / lap)) + 1;
    const double end = firstPass + (static_cast<double>(passes - 1) + 0.5) * lap;
    const long frameCount = std::lround(end * fps);
    for (long i = 0; i < frameCount; ++i) {
        engine::Director::instance().stepFrame(1.f / static_cast<float>(fps));
    }

    const auto yield = jarArray[level - 1];
    const double ratio = static_cast<double>(NativeInterface::getJarTargetForLevel()) /
                         (static_cast<double>(passes) * static_cast<double>(yield));
    RecordProperty("honey_over_laps_times_yield", std::to_string(ratio));
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(),
              static_cast<unsigned long long>(passes) * yield)
        << "level " << level << ", factor " << factor << ", " << fps
        << " frames a second: " << passes << " laps, honey / (laps x yield) = " << ratio;
}

namespace {

std::vector<LapCase> allLapCases() {
    std::vector<LapCase> cases;
    for (int fps : {60, 30, 20}) {
        for (float factor : {1.f, 2.f}) {
            for (int level = 1; level <= 30; ++level) cases.push_back({level, factor, fps});
        }
    }
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(LevelsFactorsFrameTimes, FlightLaps, ::testing::ValuesIn(allLapCases()),
                         [](const ::testing::TestParamInfo<LapCase>& info) {
                             return "level" + std::to_string(info.param.level) + "_x" +
                                    std::to_string(static_cast<int>(info.param.factor)) + "_" +
                                    std::to_string(info.param.framesPerSecond) + "fps";
                         });
