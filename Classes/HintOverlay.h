// The one-time lesson in merging, laid over the game scene on the second egg tap: two level-1
// bees on two slots and a pointer that shows the drag. The player drags the left bee onto the
// right one; the merge makes a level-2 bee with a particle burst, and only then does the close
// button appear.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

namespace engine {
class Sprite;
}

class HintOverlay : public engine::Layer {
public:
    /// The dragged bee's tag while it rests, and while the finger holds it.
    static constexpr int kBeeResting = 0;
    static constexpr int kBeeDragged = 10;

    /// A set-up overlay, or null when the base layer fails to initialise.
    static std::unique_ptr<HintOverlay> create();
    /// The overlay in a scene of its own.
    static std::unique_ptr<engine::Scene> createScene();

    ~HintOverlay() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    engine::Sprite* closeButton() const { return closeButton_; }
    engine::Sprite* draggedBee() const { return draggedBee_; }
    engine::Sprite* targetBee() const { return targetBee_; }
    engine::Sprite* pointer() const { return pointer_; }
    bool merged() const { return merged_; }

private:
    void startPointerLoop();

    engine::Sprite* closeButton_ = nullptr;
    engine::Sprite* draggedBee_ = nullptr;
    engine::Sprite* targetBee_ = nullptr;
    engine::Sprite* pointer_ = nullptr;
    bool merged_ = false;
};
