// Popup layer NoAdsPopUp (placeholder until its screen lands).
#pragma once

#include <memory>

#include "engine/core/Node.h"

class NoAdsPopUp : public engine::Layer {
public:
    static std::unique_ptr<NoAdsPopUp> create();
    bool init() override;
};
