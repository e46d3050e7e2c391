// A delayed picture swap for a sprite: once `duration` seconds have passed the sprite shows
// `file` and keeps it. The swap runs as its own action on the target, so stopping the
// ImageChange early does not cancel it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/Action.h"

class ImageChange : public engine::IntervalAction {
public:
    static std::unique_ptr<ImageChange> create(const std::string& file, float duration);
    /// Duration 0: the picture changes on the next frame.
    static std::unique_ptr<ImageChange> create(const std::string& file);

    ImageChange();

    void start(engine::Node* target) override;
    void stop() override;
    void update(float) override {}

    const std::string& getFileName() const { return fileName_; }
    bool init(const std::string& file, float duration);
    bool init(const std::string& file);
    std::unique_ptr<ImageChange> clone() const;

private:
    std::string fileName_;
};
