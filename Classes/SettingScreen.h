// The settings side menu: slides in from the left over the game scene with the sound and
// music switches, a link to the publisher's other games and a close button.
//
// The switches are the process-wide isSoundOn / isMusicOn: not stored, so every start of the
// game begins with both on. The link comes from the build (storeLink()); a build without one
// opens nothing.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

namespace engine {
class Sprite;
}

class SettingScreen : public engine::Layer {
public:
    /// A set-up popup, or null when the base layer fails to initialise.
    static std::unique_ptr<SettingScreen> create();
    /// The popup in a scene of its own.
    static std::unique_ptr<engine::Scene> createScene();

    ~SettingScreen() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    engine::Layer* panel() const { return panel_; }
    engine::Sprite* soundButton() const { return soundButton_; }
    engine::Sprite* musicButton() const { return musicButton_; }
    engine::Sprite* closeButton() const { return closeButton_; }
    engine::Sprite* moreGamesButton() const { return moreGamesButton_; }

private:
    engine::Layer* panel_ = nullptr;
    engine::Sprite* soundButton_ = nullptr;
    engine::Sprite* musicButton_ = nullptr;
    engine::Sprite* closeButton_ = nullptr;
    engine::Sprite* moreGamesButton_ = nullptr;
};
