// Sound through SDL_mixer: a machine with no audio device plays silently after one log line;
// with a device (SDL's dummy driver here) music and effects of the real content play.
#include "engine/backend/sdl/SdlAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/Log.h"

namespace engine::sdl {
namespace {

std::string content(const char* name) {
    return std::string(MELVANE_TEST_CONTENT_DIR) + "/" + name;
}

TEST(SdlAudioTest, NoDeviceMeansSilenceAndOneLogLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    LogCapture log;
    {
        SdlAudio audio;
        EXPECT_FALSE(audio.hasDevice());
        audio.playMusic(content("bg.mp3"), true);
        audio.playEffect(1, content("btn.mp3"), false, 1.f, -0.5f, 0.8f);
        audio.setEffectsVolume(0.5f);
        audio.stopEffect(1);
        audio.stopAllEffects();
    }
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("playing silently"), std::string::npos);
}

TEST(SdlAudioTest, PlaysMusicAndEffectsOnADevice) {
    if (!std::filesystem::exists(content("bg.mp3"))) GTEST_SKIP() << "content not built";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    LogCapture log;
    {
        SdlAudio audio;
        ASSERT_TRUE(audio.hasDevice());
        audio.playMusic(content("bg.mp3"), true);
        audio.setMusicVolume(0.3f);
        for (int id = 1; id <= 40; ++id) {  // more than the mixer has channels
            audio.playEffect(id, content("btn.mp3"), false, 1.f, id % 2 ? -1.f : 1.f, 0.7f);
        }
        audio.playEffect(41, content("no-such-sound.mp3"), false, 1.f, 0.f, 1.f);
        audio.setEffectsVolume(0.f);
        audio.stopEffect(3);
        audio.stopEffect(999);
        audio.pauseMusic();
        audio.resumeMusic();
        audio.stopAllEffects();
        audio.stopMusic();
    }
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(log.contains("cannot play")) << "the missing sound is named in the log";
    EXPECT_FALSE(log.contains("silently"));
}

}  // namespace
}  // namespace engine::sdl
