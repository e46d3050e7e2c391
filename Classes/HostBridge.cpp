#include "HostBridge.h"

#include <cmath>
#include <utility>

#include "Globals.h"
#include "NativeInterface.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"

namespace {

std::unique_ptr<HostBridge>& bridgeSlot() {
    static std::unique_ptr<HostBridge> bridge = std::make_unique<NullHostBridge>();
    return bridge;
}

// The host may answer on its own thread, where neither the engine nor the scene may be
// touched: the box is shown by the main thread at the start of its next frame.
void messageBoxOnMainThread(std::string message, std::string title) {
    engine::Director::instance().runOnMainThread(
        [message = std::move(message), title = std::move(title)] {
            engine::messageBox(message, title);
        });
}

}  // namespace

HostBridge& hostBridge() {
    return *bridgeSlot();
}

void setHostBridge(std::unique_ptr<HostBridge> bridge) {
    bridgeSlot() = bridge ? std::move(bridge) : std::make_unique<NullHostBridge>();
}

void nativeUnzipCallBack(bool ok) {
    if (ok) {
        zipFlag.store(1);
        return;
    }
    messageBoxOnMainThread(kUnzipFailedMessage, "");
}

void nativeImageDownloaded(bool ok) {
    if (ok) {
        messageBoxOnMainThread(kImageDownloadedMessage, kImageDownloadedTitle);
    } else {
        messageBoxOnMainThread(kImageDownloadFailedMessage, "");
    }
}

void getScaleRatio(float ratio) {
    // The host's number scales every layout: one that is no size at all would leave nothing
    // to see (NaN, an infinity, zero or less), so it is said and the plain scale is used.
    if (!std::isfinite(ratio) || ratio <= 0.f) {
        engine::log("host scale ratio %f is not a positive number; using 1",
                    static_cast<double>(ratio));
        ratio = 1.f;
    }
    scaleRatio = ratio;
    engine::log("%f View Scale", static_cast<double>(scaleRatio));
    NativeInterface::ScaleView();
}
