// The rewarded-video ad service and its listener. The game's only ad is "rewarded".
// One listener at a time; callbacks arrive on the main thread, reward before the dismissals.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace services {

class AdListener {
public:
    virtual ~AdListener() = default;
    virtual void adViewDidReceiveAd(const std::string& name) = 0;
    virtual void adViewDidFailToReceiveAdWithError(const std::string& name,
                                                   const std::string& message) = 0;
    virtual void adViewWillPresentScreen(const std::string& name) = 0;
    virtual void adViewDidDismissScreen(const std::string& name) = 0;
    virtual void adViewWillDismissScreen(const std::string& name) = 0;
    virtual void adViewWillLeaveApplication(const std::string& name) = 0;
    virtual void reward(const std::string& name, const std::string& currency, double amount) = 0;
};

class AdService {
public:
    virtual ~AdService() = default;
    virtual void init() = 0;
    virtual bool isAvailable(const std::string& name) = 0;
    virtual void show(const std::string& name) = 0;
    virtual void cache(const std::string& name) = 0;

    void setListener(AdListener* listener) { listener_ = listener; }
    /// Clears the listener only if it is still `listener` (a closing popup must not
    /// remove the game scene's listener).
    void removeListener(AdListener* listener) {
        if (listener_ == listener) listener_ = nullptr;
    }
    AdListener* getListener() const { return listener_; }

private:
    AdListener* listener_ = nullptr;
};

/// A service driven by hand: tests decide availability and play the callbacks.
class RecordingAdService : public AdService {
public:
    void init() override { ++initCalls; }
    bool isAvailable(const std::string&) override { return available; }
    void show(const std::string& name) override { shown.push_back(name); }
    void cache(const std::string& name) override { cached.push_back(name); }

    /// The callbacks of a video watched to the end: present, reward, will-dismiss, did-dismiss.
    void watchToEnd(const std::string& name = "rewarded");
    /// A video closed early: present, will-dismiss, did-dismiss, no reward.
    void closeEarly(const std::string& name = "rewarded");

    bool available = true;
    int initCalls = 0;
    std::vector<std::string> shown;
    std::vector<std::string> cached;
};

/// The installed ad service (a RecordingAdService until a host installs another).
AdService& ads();
void setAds(std::unique_ptr<AdService> service);

}  // namespace services
