// Popup layer SettingScreen (placeholder until its screen lands).
#pragma once

#include <memory>

#include "engine/core/Node.h"

class SettingScreen : public engine::Layer {
public:
    static std::unique_ptr<SettingScreen> create();
    bool init() override;
};
