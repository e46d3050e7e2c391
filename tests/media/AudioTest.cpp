// The audio engine: every call recorded in order, forwarded to a backend with full paths,
// missing files logged once, volumes clamped, and the record bounded.
#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"

namespace {

using engine::AudioCall;
using engine::AudioEngine;

// Writes down what reaches the backend, as "call path ..." strings.
class ListBackend : public engine::AudioBackend {
public:
    // The engine takes ownership of the backend, so the list lives in the test and is only
    // referred to here. It must outlive every call the engine makes to this object.
    explicit ListBackend(std::vector<std::string>& calls) : calls_(calls) {}
    void playMusic(const std::string& path, bool loop) override {
        calls_.push_back("music " + path + (loop ? " loop" : ""));
    }
    void stopMusic() override { calls_.push_back("stop music"); }
    void pauseMusic() override { calls_.push_back("pause music"); }
    void resumeMusic() override { calls_.push_back("resume music"); }
    void playEffect(int id, const std::string& path, bool loop, float pitch, float pan,
                    float gain) override {
        // The loop mark is added only when set, and std::to_string prints six decimals. An empty
        // path leaves two spaces in a row, as in "effect 2  1.000000", which is how a missing file
        // shows in the list.
        calls_.push_back("effect " + std::to_string(id) + " " + path + (loop ? " loop" : "") + " " +
                         std::to_string(pitch) + " " + std::to_string(pan) + " " +
                         std::to_string(gain));
    }
    void stopEffect(int id) override { calls_.push_back("stop " + std::to_string(id)); }
    void stopAllEffects() override { calls_.push_back("stop all"); }
    void setMusicVolume(float v) override { calls_.push_back("music volume " + std::to_string(v)); }
    void setEffectsVolume(float v) override {
        calls_.push_back("effects volume " + std::to_string(v));
    }

private:
    std::vector<std::string>& calls_;
};

class Audio : public ::testing::Test {
protected:
    Audio() {
        // These files only have to exist so that their names resolve; the three bytes are not
        // playable sound.
        folder.write("bg_music.mp3", "ID3");
        folder.write("btn.mp3", "ID3");
        audio.setBackend(nullptr);
        // The engine is a singleton, so its record, volumes and effect ids would carry over from
        // earlier tests. The tests below count on ids starting at 1 again.
        audio.reset();
    }
    ~Audio() override {
        // The backend goes first. By now the list that a ListBackend writes to has been destroyed
        // with the test body, so reset must not be able to reach it.
        audio.setBackend(nullptr);
        audio.reset();
    }
    // As a member, the folder is ready before the constructor body writes to it and is removed
    // only after the destructor body has run.
    media_test::ScratchFolder folder;
    AudioEngine& audio = AudioEngine::instance();
};

TEST_F(Audio, RecordsEveryCallInOrderWithItsSettings) {
    audio.playMusic("bg_music.mp3");
    int id = audio.playEffect("btn.mp3", true, 1.5f, -0.5f, 0.25f);
    audio.stopEffect(id);
    audio.setMusicVolume(0.3f);
    audio.pauseMusic();

    const auto& r = audio.recorded();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].call, AudioCall::PlayMusic);
    EXPECT_TRUE(r[0].loop);  // music loops unless told otherwise
    EXPECT_EQ(r[1].call, AudioCall::PlayEffect);
    EXPECT_EQ(r[1].file, "btn.mp3");
    EXPECT_TRUE(r[1].loop);
    EXPECT_EQ(r[1].pitch, 1.5f);
    EXPECT_EQ(r[1].pan, -0.5f);
    EXPECT_EQ(r[1].gain, 0.25f);
    EXPECT_EQ(r[2].call, AudioCall::StopEffect);
    EXPECT_EQ(r[2].id, id);
    EXPECT_EQ(r[3].volume, 0.3f);
    EXPECT_EQ(r[4].call, AudioCall::PauseMusic);
    // Pausing ends "playing" but keeps the current track, so resumeMusic has something to go on
    // with.
    EXPECT_FALSE(audio.isMusicPlaying());
    EXPECT_EQ(audio.currentMusic(), "bg_music.mp3");
    audio.resumeMusic();
    EXPECT_TRUE(audio.isMusicPlaying());
    audio.stopMusic();
    EXPECT_FALSE(audio.isMusicPlaying());
    EXPECT_EQ(audio.getMusicVolume(), 0.3f);
}

TEST_F(Audio, BackendGetsFullPathsAndAMissingFileIsLoggedOnceButStillRecorded) {
    std::vector<std::string> calls;
    audio.setBackend(std::make_unique<ListBackend>(calls));
    engine::LogCapture log;
    audio.playMusic("bg_music.mp3");
    audio.playEffect("btn.mp3");
    audio.playEffect("honey_pass.mp3");
    audio.playEffect("honey_pass.mp3");
    audio.stopAllEffects();
    // Five entries: the music, three effects and the stop. Both plays of the missing file reach
    // the backend, although only the first is logged.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "music " + folder.path("bg_music.mp3") + " loop");
    // rfind with position 0 can match only at the start, so this is a prefix test. The remaining
    // digits, the pan and the gain are left unchecked.
    EXPECT_EQ(calls[1].rfind("effect 1 " + folder.path("btn.mp3") + " 1.0", 0), 0u) << calls[1];
    // The backend is told, with no path, so it can play nothing in its place.
    EXPECT_EQ(calls[2].rfind("effect 2  1.0", 0), 0u) << calls[2];
    EXPECT_EQ(calls[4], "stop all");
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("honey_pass.mp3"));
    EXPECT_EQ(audio.playedEffects(),
              (std::vector<std::string>{"btn.mp3", "honey_pass.mp3", "honey_pass.mp3"}));
}

TEST_F(Audio, VolumesAreClampedToZeroToOne) {
    // NaN is listed because it compares false with every number, so a clamp built on plain
    // comparisons could let it through. It has to end as 0.
    const std::pair<float, float> cases[] = {{-1.f, 0.f}, {0.5f, 0.5f}, {7.f, 1.f}, {NAN, 0.f}};
    for (auto [given, kept] : cases) {
        audio.setMusicVolume(given);
        audio.setEffectsVolume(given);
        EXPECT_EQ(audio.getMusicVolume(), kept) << given;
        EXPECT_EQ(audio.getEffectsVolume(), kept) << given;
        // The last record is the setEffectsVolume call, and it holds the clamped value: for 7 it
        // must say 1.
        EXPECT_EQ(audio.recorded().back().volume, kept) << given;
    }
    audio.reset();
    EXPECT_EQ(audio.getMusicVolume(), 1.f);
    EXPECT_EQ(audio.getEffectsVolume(), 1.f);
    EXPECT_TRUE(audio.recorded().empty());
}

TEST_F(Audio, RecordKeepsTheNewest4096Calls) {
    for (int i = 0; i < 5000; ++i) audio.playEffect("btn.mp3");
    const auto& r = audio.recorded();
    ASSERT_EQ(r.size(), 4096u);
    // Ids run from 1 to 5000 and 4096 are kept, so the oldest 904 are dropped and the first one
    // left is 905.
    EXPECT_EQ(r.front().id, 5000 - 4096 + 1);
    EXPECT_EQ(r.back().id, 5000);
}

}  // namespace
