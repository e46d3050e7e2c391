// Device services the engine offers the game: open a link, show a native message box.
// Backends install their own; the default records the calls (headless runs perform nothing).
// Also the application's lifecycle as every host applies it, so that a window, a headless run
// and a phone go to the background and come back alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Platform {
public:
    virtual ~Platform() = default;
    virtual void openUrl(const std::string& url) = 0;
    virtual void messageBox(const std::string& message, const std::string& title) = 0;
};

/// Records every call; what the headless backend uses.
class RecordingPlatform : public Platform {
public:
    struct MessageBox {
        std::string message;
        std::string title;
    };
    void openUrl(const std::string& url) override { links.push_back(url); }
    void messageBox(const std::string& message, const std::string& title) override {
        messageBoxes.push_back({message, title});
    }
    std::vector<std::string> links;
    std::vector<MessageBox> messageBoxes;
};

/// The running runtime's platform (a RecordingPlatform until a backend installs another).
Platform& platform();
void setPlatform(std::unique_ptr<Platform> platform);

void openUrl(const std::string& url);
void messageBox(const std::string& message, const std::string& title);

/// The application is no longer seen. In this order: the game's hook (it stops the render
/// loop), every sound held, then a checkpoint: returns once the saved files are on the medium,
/// because a phone may freeze or end the process right after. Drawing is the host's to stop.
void enterBackground(const std::function<void()>& gameHook);
/// Seen again: the sounds go on where they were held, then the game's hook.
void enterForeground(const std::function<void()>& gameHook);
/// The system is ending the application: the exit checkpoint, on the medium when it returns.
void applicationTerminating();

}  // namespace engine
