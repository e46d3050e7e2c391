// The host bridge over JNI: calls the host activity's static methods, looked up by name and
// signature at each call. A lookup that fails, or a host method that throws, makes the call do
// nothing (getCashPath gives "") and leaves no Java exception pending.
#pragma once

#include <string>

#include "HostBridge.h"

namespace jnihost {

inline constexpr const char* kHostClass = "org/vantrel/cpp/AppActivity";

class JniHostBridge : public HostBridge {
public:
    /// `hostClass` in JNI form (slashes); tests name other classes.
    explicit JniHostBridge(std::string hostClass = kHostClass);

    void hideMoreButton() override;                               // ()V
    std::string getCashPath() override;                           // ()Ljava/lang/String;
    void unzipResources(const std::string& credential) override;  // (Ljava/lang/String;)V

    const std::string& hostClass() const { return hostClass_; }

private:
    std::string hostClass_;
};

}  // namespace jnihost
