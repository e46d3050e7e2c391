// Device services the engine offers the game: open a link, show a native message box.
// Backends install their own; the default records the calls (headless runs perform nothing).
#pragma once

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

/// The installed platform (a RecordingPlatform until a backend installs another).
Platform& platform();
void setPlatform(std::unique_ptr<Platform> platform);

void openUrl(const std::string& url);
void messageBox(const std::string& message, const std::string& title);

}  // namespace engine
