#include "SettingScreen.h"

std::unique_ptr<SettingScreen> SettingScreen::create() {
    auto layer = std::make_unique<SettingScreen>();
    layer->init();
    return layer;
}

bool SettingScreen::init() {
    return engine::Layer::init();
}
