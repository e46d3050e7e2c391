/*
 * Plays a pretend rewarded video as a layer on the running scene and reports its course to the
 * listener. show() builds the layer and a Playback record; a timer on the layer counts down and
 * pays the reward, and the close button, watch() or close() take the layer away and send the two
 * dismissals. The service owns the record, while the layer and its callbacks refer to it weakly. A
 * video counts as showing as long as the record's overlay pointer is set; if the scene destroys
 * the layer first, that pointer is cleared and no dismissal is sent.
 */
#include "services/DesktopAdService.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Touch.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"

namespace services {

// What a showing video shares with its overlay: the overlay may go away with its scene, and
// the service must then see that nothing shows any more.
struct DesktopAdService::Playback {
    std::string name;
    engine::Node* overlay = nullptr;
    engine::Label* countdown = nullptr;
    engine::Sprite* closeButton = nullptr;
    float secondsLeft = 0.f;
    // Set before the reward callback goes out, so the timer and watch() cannot both pay for the
    // same video.
    bool rewarded = false;
};

namespace {

constexpr const char* kCountdownTimer = "adCountdown";
constexpr const char* kFont = "FRADM_0.TTF";

// Forgets the overlay when it is destroyed, whoever destroys it.
class AdOverlay : public engine::Layer {
public:
    explicit AdOverlay(std::weak_ptr<DesktopAdService::Playback> playback)
        : playback_(std::move(playback)) {}
    ~AdOverlay() override {
        // The comparison keeps a layer from clearing a record that does not name it, such as one
        // whose overlay is not set yet.
        if (auto p = playback_.lock(); p && p->overlay == this) p->overlay = nullptr;
    }

private:
    std::weak_ptr<DesktopAdService::Playback> playback_;
};

void updateCountdownText(DesktopAdService::Playback& p) {
    if (!p.countdown) return;
    char text[64];
    if (p.rewarded) {
        std::snprintf(text, sizeof text, "Reward earned - close the video");
    } else {
        // Rounds up, so the text never reads 0 s before the reward: 4.2 s left shows 5, and 0.3 s
        // left shows 1.
        std::snprintf(text, sizeof text, "Reward in %d s",
                      static_cast<int>(std::ceil(p.secondsLeft)));
    }
    p.countdown->setString(text);
}

}  // namespace

DesktopAdService::DesktopAdService(float videoSeconds) : videoSeconds_(videoSeconds) {}

DesktopAdService::~DesktopAdService() {
    // The layer's callbacks capture this service, so a layer still up must go with it. The
    // listener gets no dismissal here.
    if (playback_ && playback_->overlay) playback_->overlay->removeFromParent();
}

void DesktopAdService::init() {
    engine::log("ads: desktop videos of %.0f s", static_cast<double>(videoSeconds_));
}

bool DesktopAdService::isAvailable(const std::string&) {
    // One video at a time: while one is up this is false, so show() refuses a second.
    return available_ && !isShowing();
}

bool DesktopAdService::isShowing() const {
    return playback_ && playback_->overlay;
}

float DesktopAdService::secondsLeft() const {
    return isShowing() ? playback_->secondsLeft : 0.f;
}

engine::Node* DesktopAdService::overlay() const {
    return isShowing() ? playback_->overlay : nullptr;
}

void DesktopAdService::show(const std::string& name) {
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    // A refused call only logs; the listener hears nothing, so a caller must not wait for a
    // dismissal.
    if (!isAvailable(name) || !scene) {
        engine::log("ads: no video to show for %s", name.c_str());
        return;
    }
    playback_ = std::make_shared<Playback>();
    Playback& p = *playback_;
    p.name = name;
    p.secondsLeft = videoSeconds_;

    auto layer = std::make_unique<AdOverlay>(playback_);
    const engine::Size design = engine::Director::instance().getDesignSize();
    auto backdrop = engine::Sprite::create("overlay.png");
    const engine::Size picture = backdrop->getContentSize();
    backdrop->setPosition(design.width / 2, design.height / 2);
    // Stretches each axis on its own to fill the design size, so a 320-wide picture on a 640-wide
    // design gets a scale of 2. The test avoids dividing by zero.
    if (picture.width > 0 && picture.height > 0) {
        backdrop->setScaleX(design.width / picture.width);
        backdrop->setScaleY(design.height / picture.height);
    }
    layer->addChild(std::move(backdrop), 0);
    auto title = engine::Label::createWithTTF(
        "Rewarded video", kFont, 48.f, engine::TextAlign::Center, engine::VerticalAlign::Center);
    title->setPosition(design.width / 2, design.height / 2 + 60);
    layer->addChild(std::move(title), 1);
    p.countdown =
        layer->addChild(engine::Label::createWithTTF("", kFont, 36.f, engine::TextAlign::Center,
                                                     engine::VerticalAlign::Center),
                        1);
    p.countdown->setPosition(design.width / 2, design.height / 2 - 20);
    p.closeButton = layer->addChild(engine::Sprite::create("btn_close.png"), 2);
    p.closeButton->setPosition(design.width - 60, design.height - 60);
    p.closeButton->setClosesOnEscape(true);
    updateCountdownText(p);

    // The video covers the game: it claims every touch, and a tap on the button closes it.
    auto listener = engine::TouchListener::create();
    listener->swallowTouches = true;
    listener->onBegan = [](const engine::Touch&) { return true; };
    // Held weakly, so a callback from an older video finds nothing once show() has replaced the
    // record.
    std::weak_ptr<Playback> weak = playback_;
    listener->onEnded = [this, weak](const engine::Touch& touch) {
        auto pb = weak.lock();
        if (!pb || !pb->closeButton || !pb->overlay) return;
        // The button's box is in the coordinates of its parent, the layer, so the touch is
        // converted to them first.
        const engine::Vec2 local = pb->overlay->convertToNodeSpace(touch.location);
        if (pb->closeButton->getBoundingBox().containsPoint(local)) close();
    };
    layer->addTouchListener(std::move(listener));

    layer->schedule(
        kCountdownTimer,
        [this, weak](float dt) {
            auto pb = weak.lock();
            // The timer is not unscheduled after the reward, so the flag stops it from paying
            // again. With 5 s to go and steps of 0.5 s, the tenth step reaches 0 and pays.
            if (!pb || pb->rewarded) return;
            pb->secondsLeft -= dt;
            if (pb->secondsLeft > 0.f) {
                updateCountdownText(*pb);
                return;
            }
            pb->secondsLeft = 0.f;
            pb->rewarded = true;
            updateCountdownText(*pb);
            if (AdListener* l = getListener()) l->reward(pb->name, "coins", 1.0);
        },
        0.f);

    // From here on isShowing() is true. The listener is told only afterwards, so it can already
    // call watch() or close().
    p.overlay = scene->addChild(std::move(layer), kOverlayZOrder, kOverlayTag);
    if (AdListener* l = getListener()) l->adViewWillPresentScreen(name);
}

void DesktopAdService::watch() {
    if (!isShowing()) return;
    Playback& p = *playback_;
    // A video that has already paid is only closed. Otherwise the record is brought to the state
    // the count-down would leave, and the reward goes out before the dismissals.
    if (!p.rewarded) {
        p.secondsLeft = 0.f;
        p.rewarded = true;
        updateCountdownText(p);
        if (AdListener* l = getListener()) l->reward(p.name, "coins", 1.0);
    }
    close();
}

void DesktopAdService::close() {
    if (!isShowing()) return;
    // A listener may start the next video from a dismissal, and show() then replaces playback_;
    // this copy keeps the old record and its name alive until the end.
    std::shared_ptr<Playback> p = playback_;
    p->overlay->removeFromParent();
    // Cleared before the callbacks, so a listener already sees no video showing and a nested
    // close() does nothing.
    p->overlay = nullptr;
    p->countdown = nullptr;
    p->closeButton = nullptr;
    if (AdListener* l = getListener()) l->adViewWillDismissScreen(p->name);
    // Fetched again because the first callback may have changed or removed the listener.
    if (AdListener* l = getListener()) l->adViewDidDismissScreen(p->name);
}

void DesktopAdService::cache(const std::string& name) {
    ++cacheCalls_;
    // There is nothing to load, so the ad is reported as received within this call, whatever
    // setAvailable() was given.
    if (AdListener* l = getListener()) l->adViewDidReceiveAd(name);
}

}  // namespace services
