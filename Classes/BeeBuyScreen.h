// Popup layer BeeBuyScreen (placeholder until its screen lands).
#pragma once

#include <memory>

#include "engine/core/Node.h"

class BeeBuyScreen : public engine::Layer {
public:
    static std::unique_ptr<BeeBuyScreen> create();
    bool init() override;
};
