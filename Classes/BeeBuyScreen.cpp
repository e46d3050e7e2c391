#include "BeeBuyScreen.h"

std::unique_ptr<BeeBuyScreen> BeeBuyScreen::create() {
    auto layer = std::make_unique<BeeBuyScreen>();
    layer->init();
    return layer;
}

bool BeeBuyScreen::init() {
    return engine::Layer::init();
}
