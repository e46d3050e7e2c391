// Desktop stand-ins for analytics and the review prompt: they only write to the log.
#pragma once

#include <string>

#include "services/Analytics.h"

namespace services {

class LoggingAnalytics : public Analytics {
public:
    void init() override;
    void setUserProperty(const std::string& name, const std::string& value) override;
    void setScreen(const std::string& screenName, const std::string& screenClass) override;
};

class LoggingReviewPrompt : public ReviewPrompt {
public:
    void init() override;
};

}  // namespace services
