// Popup layer HintOverlay (placeholder until its screen lands).
#pragma once

#include <memory>

#include "engine/core/Node.h"

class HintOverlay : public engine::Layer {
public:
    static std::unique_ptr<HintOverlay> create();
    bool init() override;
};
