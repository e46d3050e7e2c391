// The title scene: the title, a loading bar that fills in 11 s with a bee riding along it and
// the animated bee; after 12 s it fades (1 s) into the game scene.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

namespace engine {
class ProgressBar;
}

class MainScreen : public engine::Layer {
public:
    /// A new scene whose only child is a set-up title layer.
    static std::unique_ptr<engine::Scene> createScene();
    /// A set-up title layer, or null when the base layer fails to initialise.
    static std::unique_ptr<MainScreen> create();

    ~MainScreen() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    /// Fades into the game scene.
    void redirectScreen();

    engine::ProgressBar* loadingBar() const { return loadingBar_; }

private:
    engine::ProgressBar* loadingBar_ = nullptr;
};
