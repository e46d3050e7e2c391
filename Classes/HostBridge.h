// The host the game runs in (the phone activity over JNI, or the desktop program), seen from
// the game: the three host calls, and the callbacks through which the host answers.
//
// The game calls the host only on the main thread. A host may answer nativeUnzipCallBack on
// any thread; that callback only stores zipFlag there and hands everything else to the main
// thread. The other two callbacks arrive on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

class HostBridge {
public:
    virtual ~HostBridge() = default;
    /// The host shows no more-games button.
    virtual void hideMoreButton() = 0;
    /// The folder the resources are unpacked into, without a trailing slash; "" when unknown.
    virtual std::string getCashPath() = 0;
    /// Unpacks the resource archive into getCashPath() and then calls nativeUnzipCallBack once.
    virtual void unzipResources(const std::string& credential) = 0;
};

/// No host at all: every call does nothing, the cache path is "".
class NullHostBridge : public HostBridge {
public:
    void hideMoreButton() override {}
    std::string getCashPath() override { return ""; }
    void unzipResources(const std::string&) override {}
};

/// Records the calls (tests). Never reports an unpack by itself: tests call
/// nativeUnzipCallBack when they want the answer to arrive.
class RecordingHostBridge : public HostBridge {
public:
    void hideMoreButton() override { calls.push_back("hideMoreButton"); }
    std::string getCashPath() override {
        calls.push_back("getCashPath");
        return cashPath;
    }
    void unzipResources(const std::string& credential) override {
        calls.push_back("unzipResources");
        credentials.push_back(credential);
    }

    std::string cashPath;
    std::vector<std::string> calls;
    std::vector<std::string> credentials;
};

/// The installed host (a NullHostBridge until a host installs its own).
HostBridge& hostBridge();
/// Installs `bridge`; null puts the NullHostBridge back.
void setHostBridge(std::unique_ptr<HostBridge> bridge);

// ---- Answers from the host ---------------------------------------------------------------

/// Texts of the message boxes the host answers can bring up.
inline constexpr const char* kUnzipFailedMessage =
    "There is some problem in downloading the Image. Please restart game";
inline constexpr const char* kImageDownloadedMessage = "Image has been downloaded to Gallery...";
inline constexpr const char* kImageDownloadedTitle = "Image Downloaded...";
inline constexpr const char* kImageDownloadFailedMessage =
    "There is some problem in downloading the Image. Please try after some time.";

/// The unpack has ended. Success sets zipFlag (the splash moves on at its next frame); failure
/// shows kUnzipFailedMessage at the start of the next frame, on the main thread, and the splash
/// stays. Safe on any thread.
void nativeUnzipCallBack(bool ok);
/// The host saved (or failed to save) an image to the gallery. The message box is handed to the
/// main thread as well.
void nativeImageDownloaded(bool ok);
/// The host's vertical view scale: stored in scaleRatio, logged, applied by ScaleView.
/// Main thread only.
void getScaleRatio(float ratio);
