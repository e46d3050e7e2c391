/*
 * Writes each analytics call and the review prompt's init to the engine log as one line and keeps
 * no state; property values are quoted, so an empty one stays visible.
 */
#include "services/LoggingAnalytics.h"

#include "engine/core/Log.h"

namespace services {

void LoggingAnalytics::init() {
    engine::log("analytics: init");
}

void LoggingAnalytics::setUserProperty(const std::string& name, const std::string& value) {
    engine::log("analytics: property %s = \"%s\"", name.c_str(), value.c_str());
}

void LoggingAnalytics::setScreen(const std::string& screenName, const std::string& screenClass) {
    engine::log("analytics: screen %s (%s)", screenName.c_str(), screenClass.c_str());
}

void LoggingReviewPrompt::init() {
    engine::log("review prompt: init");
}

}  // namespace services
