// The Java VM the game was loaded into, and a JNIEnv for the calling thread.
#pragma once

#include <jni.h>

namespace jnihost {

/// Set by JNI_OnLoad; null before.
JavaVM* cachedVm();
void setCachedVm(JavaVM* vm);

/// A JNIEnv for this thread for as long as it lives: the thread is attached when it was not,
/// and detached again at the end. env() is null when there is no VM.
class ThreadEnv {
public:
    ThreadEnv();
    ~ThreadEnv();
    ThreadEnv(const ThreadEnv&) = delete;
    ThreadEnv& operator=(const ThreadEnv&) = delete;
    JNIEnv* env() const { return env_; }

private:
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

/// Clears a pending Java exception; true when there was one.
bool clearException(JNIEnv* env);

}  // namespace jnihost
