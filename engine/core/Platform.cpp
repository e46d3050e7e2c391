// The installed device services; a recorder until a backend puts in its own.
#include "engine/core/Platform.h"

#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/Storage.h"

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

void enterBackground(const std::function<void()>& gameHook) {
    if (gameHook) gameHook();
    AudioEngine::instance().suspend();
    // Waits for the worker: on the medium before the process may be frozen. A save that
    // failed is tried once more first.
    Storage::current().saveAgain();
    FileUtils::instance().checkpoints().finish();
}

void enterForeground(const std::function<void()>& gameHook) {
    AudioEngine::instance().resume();
    if (gameHook) gameHook();
}

void applicationTerminating() {
    Storage::current().saveAgain();
    FileUtils::instance().checkpoints().finish();
}

}  // namespace engine
