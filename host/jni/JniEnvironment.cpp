/*
 * Keeps the process-wide VM pointer in an atomic, so any thread can read it, and uses it to give
 * the calling thread a JNIEnv.
 */
#include "host/jni/JniEnvironment.h"

#include <atomic>

namespace jnihost {
namespace {
std::atomic<JavaVM*> vm{nullptr};
}

JavaVM* cachedVm() {
    return vm.load();
}

void setCachedVm(JavaVM* machine) {
    vm.store(machine);
}

ThreadEnv::ThreadEnv() {
    JavaVM* machine = cachedVm();
    if (!machine) return;
    void* env = nullptr;
    const jint state = machine->GetEnv(&env, JNI_VERSION_1_6);
    if (state == JNI_OK) {
        env_ = static_cast<JNIEnv*>(env);
    } else if (state == JNI_EDETACHED) {
        if (machine->AttachCurrentThread(&env, nullptr) == JNI_OK) {
            env_ = static_cast<JNIEnv*>(env);
            attached_ = true;
        }
    }
}

ThreadEnv::~ThreadEnv() {
    // Only a thread this object attached is detached. A nested ThreadEnv finds the thread attached
    // already and leaves it so for the outer one.
    if (attached_) cachedVm()->DetachCurrentThread();
}

bool clearException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

}  // namespace jnihost
