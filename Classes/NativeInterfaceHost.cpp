// The host and service half of NativeInterface; the saved state is in NativeInterface.cpp.
#include "HostBridge.h"
#include "NativeInterface.h"

#include "Globals.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/storage/KeyValueStore.h"
#include "services/Analytics.h"

namespace {
constexpr float kScaleViewSeconds = 0.5f;
}

void NativeInterface::hideMoreButton() {
    hostBridge().hideMoreButton();
}

std::string NativeInterface::getCashPath() {
    return hostBridge().getCashPath();
}

void NativeInterface::unzipResources(const std::string& credential) {
    hostBridge().unzipResources(credential);
}

void NativeInterface::ScaleView() {
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    if (!scene || scene->getScaleY() == scaleRatio) return;
    // The anchor is only the pivot of the scale: the scene keeps covering the screen from its
    // bottom-left corner and shrinks towards its top edge.
    scene->setIgnoreAnchorPointForPosition(true);
    scene->setAnchorPoint({0.5f, 1.0f});
    scene->setScaleY(1.0f);
    scene->runAction(engine::scaleTo(kScaleViewSeconds, 1.0f, scaleRatio));
    auto& store = engine::KeyValueStore::instance();
    store.setFloat("ScaleRatio", scaleRatio);
    store.flush();
}

void NativeInterface::GASetScreen(const std::string& name) {
    services::analytics().setScreen(name, name);
}
