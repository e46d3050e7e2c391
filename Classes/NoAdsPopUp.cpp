#include "NoAdsPopUp.h"

std::unique_ptr<NoAdsPopUp> NoAdsPopUp::create() {
    auto layer = std::make_unique<NoAdsPopUp>();
    layer->init();
    return layer;
}

bool NoAdsPopUp::init() {
    return engine::Layer::init();
}
