// The notice that no rewarded video is ready, with a single OK button that closes it.
//
// The caller (the game scene's boost buttons, the bee info popup's upgrade button) adds it as
// its child with tag and z-order 5000. While it is open it takes every touch that begins, so
// nothing below it reacts; a tap on OK removes it and lets that touch through, and since the
// caller ignores touches that begin while the popup is still its child, the caller reacts
// again from the next touch on.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

namespace engine {
class Sprite;
}

class NoAdsPopUp : public engine::Layer {
public:
    /// A set-up popup, or null when the base layer fails to initialise.
    static std::unique_ptr<NoAdsPopUp> create();
    /// The popup in a scene of its own.
    static std::unique_ptr<engine::Scene> createScene();

    ~NoAdsPopUp() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    engine::Sprite* okButton() const { return okButton_; }

private:
    engine::Sprite* okButton_ = nullptr;
};
