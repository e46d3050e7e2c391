#include "HintOverlay.h"

std::unique_ptr<HintOverlay> HintOverlay::create() {
    auto layer = std::make_unique<HintOverlay>();
    layer->init();
    return layer;
}

bool HintOverlay::init() {
    return engine::Layer::init();
}
