// Analytics (screen names, user properties) and the review prompt.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace services {

class Analytics {
public:
    // Services are owned and destroyed through a std::unique_ptr to this base, so the destructor
    // has to be virtual.
    virtual ~Analytics() = default;
    virtual void init() = 0;
    virtual void setUserProperty(const std::string& name, const std::string& value) = 0;
    virtual void setScreen(const std::string& screenName, const std::string& screenClass) = 0;
};

class ReviewPrompt {
public:
    virtual ~ReviewPrompt() = default;
    virtual void init() = 0;
};

/// Records every call (tests and headless runs).
class RecordingAnalytics : public Analytics {
public:
    void init() override { calls.push_back("init"); }
    // Folds both arguments into one entry: name "level" with value "3" is kept as
    // "property:level=3". Nothing is escaped.
    void setUserProperty(const std::string& name, const std::string& value) override {
        calls.push_back("property:" + name + "=" + value);
    }
    // The name goes into both lists: screens keeps the bare names in call order, calls keeps the
    // same event among the others.
    void setScreen(const std::string& screenName, const std::string& screenClass) override {
        screens.push_back(screenName);
        calls.push_back("screen:" + screenName + "/" + screenClass);
    }
    std::vector<std::string> calls;
    std::vector<std::string> screens;
};

class RecordingReviewPrompt : public ReviewPrompt {
public:
    void init() override { ++initCalls; }
    int initCalls = 0;
};

Analytics& analytics();
// Takes ownership and destroys the service installed before, so a reference taken earlier from
// analytics() must not be used afterwards.
void setAnalytics(std::unique_ptr<Analytics> service);
ReviewPrompt& reviewPrompt();
void setReviewPrompt(std::unique_ptr<ReviewPrompt> service);

}  // namespace services
