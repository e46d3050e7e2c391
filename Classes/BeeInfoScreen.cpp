#include "BeeInfoScreen.h"

std::unique_ptr<BeeInfoScreen> BeeInfoScreen::create() {
    auto layer = std::make_unique<BeeInfoScreen>();
    layer->init();
    return layer;
}

bool BeeInfoScreen::init() {
    return engine::Layer::init();
}

void BeeInfoScreen::setBeeImage(int level, bool isUpgraded, int row, int col) {
    level_ = level;
    upgraded_ = isUpgraded;
    row_ = row;
    col_ = col;
}
