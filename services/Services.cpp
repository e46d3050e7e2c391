/*
 * Holds the installed ad service, analytics and review prompt, and plays the recording ad
 * service's callbacks. Each service sits in a function-local static built on first use, so the
 * getters work before anything is installed. The setters take ownership, destroy the previous
 * service and replace null with a new recording one, so the getters always have an object to
 * return.
 */
#include "services/AdService.h"
#include "services/Analytics.h"

namespace services {
namespace {
std::unique_ptr<AdService>& adSlot() {
    static std::unique_ptr<AdService> s = std::make_unique<RecordingAdService>();
    return s;
}
std::unique_ptr<Analytics>& analyticsSlot() {
    static std::unique_ptr<Analytics> s = std::make_unique<RecordingAnalytics>();
    return s;
}
std::unique_ptr<ReviewPrompt>& reviewSlot() {
    static std::unique_ptr<ReviewPrompt> s = std::make_unique<RecordingReviewPrompt>();
    return s;
}
}  // namespace

AdService& ads() {
    return *adSlot();
}
// The listener is stored in the service object, so it does not carry over and must be set again on
// the new one.
void setAds(std::unique_ptr<AdService> service) {
    adSlot() = service ? std::move(service) : std::make_unique<RecordingAdService>();
}
Analytics& analytics() {
    return *analyticsSlot();
}
void setAnalytics(std::unique_ptr<Analytics> service) {
    analyticsSlot() = service ? std::move(service) : std::make_unique<RecordingAnalytics>();
}
ReviewPrompt& reviewPrompt() {
    return *reviewSlot();
}
void setReviewPrompt(std::unique_ptr<ReviewPrompt> service) {
    reviewSlot() = service ? std::move(service) : std::make_unique<RecordingReviewPrompt>();
}

// Works without a prior show() and ignores `available`. The listener is fetched before each step,
// since a callback may change it.
void RecordingAdService::watchToEnd(const std::string& name) {
    if (AdListener* l = getListener()) l->adViewWillPresentScreen(name);
    if (AdListener* l = getListener()) l->reward(name, "coins", 1.0);
    if (AdListener* l = getListener()) l->adViewWillDismissScreen(name);
    if (AdListener* l = getListener()) l->adViewDidDismissScreen(name);
}

void RecordingAdService::closeEarly(const std::string& name) {
    if (AdListener* l = getListener()) l->adViewWillPresentScreen(name);
    if (AdListener* l = getListener()) l->adViewWillDismissScreen(name);
    if (AdListener* l = getListener()) l->adViewDidDismissScreen(name);
}

}  // namespace services
