// The installed device services; a recorder until a backend puts in its own.
#include "engine/core/Platform.h"

namespace engine {
namespace {

std::unique_ptr<Platform>& installed() {
    static std::unique_ptr<Platform> p = std::make_unique<RecordingPlatform>();
    return p;
}

}  // namespace

Platform& platform() {
    return *installed();
}

void setPlatform(std::unique_ptr<Platform> platform) {
    // Never left empty: the game may open a link at any time.
    installed() = platform ? std::move(platform) : std::make_unique<RecordingPlatform>();
}

void openUrl(const std::string& url) {
    platform().openUrl(url);
}

void messageBox(const std::string& message, const std::string& title) {
    platform().messageBox(message, title);
}

}  // namespace engine
