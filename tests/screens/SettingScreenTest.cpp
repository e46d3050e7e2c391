/*
 * Drives the settings popup in an empty scene and compares three things after its buttons are
 * tapped: the switch globals, the button textures and the audio calls recorded by the engine.
 * openSettings() waits until the panel has come to rest, and tapNode() then aims at the place
 * where a button is at that moment. The audio record keeps its order, which lets a case prove that
 * one call came before another.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "BuildSettings.h"
#include "ScreenTest.h"
#include "SettingScreen.h"
#include "engine/media/Sprite.h"

namespace {

using screentest::ScreenTest;

class Settings : public ScreenTest {
protected:
    void openSettings() {
        run(engine::Scene::create());
        auto popup = SettingScreen::create();
        popup->setPositionX(-10.f);  // where the game scene puts it
        settings_ = open(director().getRunningScene(), std::move(popup));
        // The slide-in is over by 0.6 s, as the slide test shows, so later taps meet a resting
        // panel.
        runtime().advance(0.6);
    }
    /// Index of the first recorded audio call of `kind` (and file, when given).
    static long firstCall(engine::AudioCall kind, const std::string& file = "") {
        const auto& events = engine::AudioEngine::instance().recorded();
        auto it = std::find_if(events.begin(), events.end(), [&](const engine::AudioEvent& e) {
            return e.call == kind && (file.empty() || e.file == file);
        });
        // A call that was never recorded gives -1, which is below every real index, so "click
        // comes before it" then fails instead of passing by accident.
        return it == events.end() ? -1 : it - events.begin();
    }
    SettingScreen* settings_ = nullptr;
};

TEST_F(Settings, SlidesInFromTheLeftToRestAtMinusI5Width) {
    run(engine::Scene::create());
    settings_ = open(director().getRunningScene(), SettingScreen::create());
    // No frame has run since the popup was added, so this is the starting place: 400 left of rest,
    // or -522 with the I5Width of 122 that ScreenTest sets.
    EXPECT_FLOAT_EQ(settings_->panel()->getPositionX(), -400.f - 122.f);
    runtime().advance(0.6);
    EXPECT_NEAR(settings_->panel()->getPositionX(), -122.f, 1e-3);
    EXPECT_EQ(analytics_->screens, (std::vector<std::string>{"SettingScreen"}));
}

TEST_F(Settings, ADoubleTapWithinThePulseTogglesOnce) {
    openSettings();
    tapNode(settings_->soundButton());
    // At 0.2 s the pulse of the first tap is still running. If the second tap counted, sound would
    // go off and on again and two clicks would be recorded.
    runtime().advance(0.2);
    tapNode(settings_->soundButton());
    EXPECT_FALSE(isSoundOn);
    EXPECT_EQ(settings_->soundButton()->getTextureFile(), "sound_off.png");
    EXPECT_FLOAT_EQ(engine::AudioEngine::instance().getEffectsVolume(), 0.f);
    EXPECT_EQ(effects().size(), 1u);

    runtime().advance(0.5);  // the pulse is over: the next tap counts
    tapNode(settings_->soundButton());
    EXPECT_TRUE(isSoundOn);
    EXPECT_EQ(settings_->soundButton()->getTextureFile(), "sound_on.png");
    EXPECT_FLOAT_EQ(engine::AudioEngine::instance().getEffectsVolume(), 1.f);
}

TEST_F(Settings, TheClickIsStartedBeforeTheVolumeChanges) {
    openSettings();
    tapNode(settings_->soundButton());
    tapNode(settings_->musicButton());
    const long click = firstCall(engine::AudioCall::PlayEffect, "btn.mp3");
    // Without this check a missing click, index -1, would satisfy both comparisons below.
    ASSERT_GE(click, 0);
    EXPECT_LT(click, firstCall(engine::AudioCall::EffectsVolume));
    EXPECT_LT(click, firstCall(engine::AudioCall::MusicVolume));
    EXPECT_FALSE(isMusicOn);
    EXPECT_EQ(settings_->musicButton()->getTextureFile(), "music_off.png");
    EXPECT_FLOAT_EQ(engine::AudioEngine::instance().getMusicVolume(), 0.f);
}

TEST_F(Settings, BothSwitchesAreOnAgainAfterARestart) {
    // The raw text of the store is kept from before the taps, so the last check notices any write
    // the switches cause.
    const std::string storedBefore = testsupport::readText(folder_.file("keyvalues.plist"));
    openSettings();
    tapNode(settings_->soundButton());
    tapNode(settings_->musicButton());
    ASSERT_FALSE(isSoundOn || isMusicOn);
    // Off stays off while the process lives...
    auto again = SettingScreen::create();
    // This popup is read straight after create() and never joins a scene, so its textures reflect
    // the globals as they are at creation.
    EXPECT_EQ(again->soundButton()->getTextureFile(), "sound_off.png");
    EXPECT_EQ(again->musicButton()->getTextureFile(), "music_off.png");

    // ...but nothing is stored: a new process starts from the load values.
    resetGlobals();
    engine::KeyValueStore::instance().reload();
    auto restarted = SettingScreen::create();
    EXPECT_EQ(restarted->soundButton()->getTextureFile(), "sound_on.png");
    EXPECT_EQ(restarted->musicButton()->getTextureFile(), "music_on.png");
    EXPECT_EQ(testsupport::readText(folder_.file("keyvalues.plist")), storedBefore);
}

TEST_F(Settings, MoreGamesOpensTheStoreLinkOfTheBuild) {
    openSettings();
    tapNode(settings_->moreGamesButton());
    const auto& links = runtime().recorded().links;
    // The link depends on the build, so the expectation follows storeLink(); the click sound is
    // expected either way.
    if (storeLink().empty()) {
        EXPECT_TRUE(links.empty()) << "a build without a link opens nothing";
    } else {
        EXPECT_EQ(links, (std::vector<std::string>{storeLink()}));
    }
    EXPECT_EQ(effects(), (std::vector<std::string>{"btn.mp3"}));
}

TEST_F(Settings, CloseSlidesThePanelOutAndRemovesThePopupAfterHalfASecond) {
    openSettings();
    tapNode(settings_->closeButton());
    // The two steps bracket the half second: still present after 0.4 s, gone after 0.4 + 0.2 = 0.6
    // s.
    runtime().advance(0.4);
    EXPECT_NE(director().getRunningScene()->getChildByTag(PlayArea::kPopupTag), nullptr);
    runtime().advance(0.2);
    EXPECT_EQ(director().getRunningScene()->getChildByTag(PlayArea::kPopupTag), nullptr);
}

}  // namespace
