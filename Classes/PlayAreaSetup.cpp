// Building the game scene (first cut: the scene's shell; the board comes next).
#include "PlayArea.h"

#include "engine/core/Director.h"
#include "services/AdService.h"

std::unique_ptr<engine::Scene> PlayArea::createScene() {
    auto scene = engine::Scene::create();
    if (auto layer = create()) scene->addChild(std::move(layer));
    return scene;
}

std::unique_ptr<PlayArea> PlayArea::create() {
    auto layer = std::make_unique<PlayArea>();
    if (!layer->init()) return nullptr;
    return layer;
}

PlayArea::PlayArea() = default;

PlayArea::~PlayArea() {
    services::ads().removeListener(this);
}

bool PlayArea::init() {
    if (!engine::Layer::init()) return false;
    services::ads().setListener(this);
    return true;
}

void PlayArea::update(float) {}

void PlayArea::adViewDidReceiveAd(const std::string&) {}
void PlayArea::adViewDidFailToReceiveAdWithError(const std::string&, const std::string&) {}
void PlayArea::adViewWillPresentScreen(const std::string&) {}
void PlayArea::adViewDidDismissScreen(const std::string&) {}
void PlayArea::adViewWillDismissScreen(const std::string&) {}
void PlayArea::adViewWillLeaveApplication(const std::string&) {}
void PlayArea::reward(const std::string&, const std::string&, double) {}

bool PlayArea::onTouchBegan(const engine::Touch&) {
    return true;
}
void PlayArea::onTouchMoved(const engine::Touch&) {}
void PlayArea::onTouchEnded(const engine::Touch&) {}
void PlayArea::onTouchCancelled(const engine::Touch&) {}

void PlayArea::Touch_Enable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(true);
}
void PlayArea::Touch_Disable() {
    engine::Director::instance().getTouchDispatcher().setEnabled(false);
}

void PlayArea::saveGameData() {}
int PlayArea::purchaseNewbee(int) {
    return kNoFreeSlot;
}
void PlayArea::setListner() {
    services::ads().setListener(this);
}
void PlayArea::showSameBlock(int) {}
void PlayArea::hideSameBlocks() {}
