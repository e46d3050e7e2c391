#include "HintOverlay.h"

#include <utility>

#include "NativeInterface.h"
#include "ScreenSupport.h"
#include "UIHelpers.h"
#include "engine/core/Action.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"

namespace {
constexpr engine::Vec2 kLeftSlot{275.f, 384.f};
constexpr engine::Vec2 kRightSlot{752.f, 384.f};
constexpr engine::Vec2 kPointerStart{275.f, 350.f};
constexpr engine::Vec2 kPointerEnd{754.f, 350.f};
// Where the merged-away bee is parked, far off screen.
constexpr engine::Vec2 kParked{100000.f, 100000.f};
}  // namespace

std::unique_ptr<HintOverlay> HintOverlay::create() {
    return createInitialised<HintOverlay>();
}

std::unique_ptr<engine::Scene> HintOverlay::createScene() {
    return sceneWith<HintOverlay>();
}

HintOverlay::~HintOverlay() = default;

void HintOverlay::update(float) {}

bool HintOverlay::init() {
    if (!engine::Layer::init()) return false;

    NativeInterface::GASetScreen("HintOverlay");
    bindTouchHandlers(this);

    createSprite(this, "overley_new.png", {512.f, 384.f}, 0, 0);
    closeButton_ = createSprite(this, "btn_close.png", {947.f, 702.f}, 0, 0);
    closeButton_->setScale(0.0f);
    closeButton_->setClosesOnEscape(true);  // once it has grown in after the merge
    createSprite(this, "block.png", kLeftSlot, 0, 0);
    draggedBee_ = createSprite(this, "bee_img1.png", kLeftSlot, 0, 10);
    createSprite(this, "block.png", kRightSlot, 0, 0);
    targetBee_ = createSprite(this, "bee_img1.png", kRightSlot, 0, 10);
    // The bee pictures stand head up, as in the shop and the bee info: the number on them is
    // drawn for that quarter turn. The pictures are square, so the hit boxes do not change.
    draggedBee_->setRotation(-90.f);
    targetBee_->setRotation(-90.f);
    pointer_ = createSprite(this, "slide.png", kPointerStart, 0, 10);

    startPointerLoop();
    return true;
}

void HintOverlay::startPointerLoop() {
    // One cycle of 2.2 s: slide to the right bee, fade, rest, jump back, reappear.
    pointer_->runAction(engine::repeatForever(engine::sequence(
        engine::moveTo(1.0f, kPointerEnd), engine::fadeOut(0.1f), engine::delayTime(1.0f),
        engine::place(kPointerStart), engine::fadeIn(0.1f))));
}

bool HintOverlay::onTouchBegan(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    // The close button has no size until it has grown in after the merge; a touch on the very
    // point where it waits must not end the lesson early.
    if (merged_ && closeButton_->getBoundingBox().containsPoint(point)) {
        engine::AudioEngine::instance().playEffect("btn.mp3");
        runAction(engine::removeSelf());
    }
    if (draggedBee_->getBoundingBox().containsPoint(point) &&
        draggedBee_->getTag() == kBeeResting) {
        pointer_->stopAllActions();
        pointer_->setOpacity(0);
        draggedBee_->setTag(kBeeDragged);
    }
    return true;
}

void HintOverlay::onTouchMoved(const engine::Touch& touch) {
    if (draggedBee_->getTag() == kBeeDragged) {
        draggedBee_->setPosition(convertToNodeSpace(touch.location));
    }
}

void HintOverlay::onTouchEnded(const engine::Touch& touch) {
    const engine::Vec2 point = convertToNodeSpace(touch.location);
    if (draggedBee_->getBoundingBox().intersectsRect(targetBee_->getBoundingBox())) {
        merged_ = true;
        draggedBee_->setPosition(kParked);
        draggedBee_->setScale(0.0f);
        // The drag is over for good: nothing may bring the bee or the pointer back.
        draggedBee_->setTag(kBeeResting);
        targetBee_->setTexture("bee_img2.png");
        AddParticle(this, "mergeBeePartical.plist", kRightSlot, false, true, 10);
        ScaleInOutEffect(closeButton_);
    } else if (draggedBee_->getTag() == kBeeDragged) {
        draggedBee_->setTag(kBeeResting);
        pointer_->setTag(0);
        draggedBee_->setPosition(kLeftSlot);
        pointer_->stopAllActions();
        pointer_->setOpacity(255);
        pointer_->setPosition(kPointerStart);
        startPointerLoop();
    }
    engine::log("Vec2(%.0f,%.0f)", point.x, point.y);
}
