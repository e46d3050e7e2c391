// The splash scene: a full-window picture shown while the host unpacks the game's resources.
//
// 1.5 s after set-up it asks the host to unpack the archive; when the host reports success
// (zipFlag, possibly stored from the host's thread) it waits 0.2 s and gives way to the title
// scene. A failed unpack leaves the splash up with the host's message: nothing retries.
#pragma once

#include <memory>

#include "engine/core/Node.h"
#include "engine/core/Touch.h"

class testSplash : public engine::Layer {
public:
    /// A new scene whose only child is a set-up splash layer.
    static std::unique_ptr<engine::Scene> createScene();
    /// A set-up splash layer, or null when the base layer fails to initialise.
    static std::unique_ptr<testSplash> create();

    ~testSplash() override;
    void update(float dt) override;
    bool init() override;

    virtual bool onTouchBegan(const engine::Touch& touch);
    virtual void onTouchMoved(const engine::Touch& touch);
    virtual void onTouchEnded(const engine::Touch& touch);

    /// Asks the host to unpack the resource archive.
    void unzipFile();
    /// Shows the title scene.
    void RedirectLevel();
};
