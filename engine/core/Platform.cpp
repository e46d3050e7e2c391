// The running runtime's device services; a recorder until a backend puts in its own.
#include "engine/core/Platform.h"

#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/Storage.h"

namespace engine {

Platform& platform() {
    return Runtime::current().platform();
}

void setPlatform(std::unique_ptr<Platform> platform) {
    Runtime::current().setPlatform(std::move(platform));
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
    // The phone may end a process in the background without a word: every change is on the
    // medium before this returns (a save that failed is tried once more first). The worker
    // goes on running; only the exit stops it.
    Storage::current().saveAgain();
    FileUtils::instance().checkpoints().settle();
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
