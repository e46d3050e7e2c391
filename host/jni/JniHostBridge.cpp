/*
 * Calls static methods of the host's Java class from native code. Each call takes a ThreadEnv,
 * looks up the class and method, makes the call, clears any exception and releases its local
 * references. The ThreadEnv is declared first and so is destroyed last, which keeps env valid
 * through the release.
 */
#include "host/jni/JniHostBridge.h"

#include <utility>

#include "host/jni/JniEnvironment.h"

namespace jnihost {
namespace {

// A static method of the host class, found afresh for each call.
struct StaticMethod {
    jclass cls = nullptr;
    jmethodID id = nullptr;
};

// The result may be half filled: with a class but no method, id is null while cls still holds a
// reference. Callers therefore test id before calling and pass the result to release() either way.
StaticMethod findStatic(JNIEnv* env, const std::string& cls, const char* name, const char* sig) {
    StaticMethod m;
    m.cls = env->FindClass(cls.c_str());
    if (!m.cls) {
        // A failed lookup leaves a Java exception pending, and most JNI functions must not be
        // called until it is cleared.
        clearException(env);
        return m;
    }
    m.id = env->GetStaticMethodID(m.cls, name, sig);
    if (!m.id) clearException(env);
    return m;
}

void release(JNIEnv* env, StaticMethod& m) {
    if (m.cls) env->DeleteLocalRef(m.cls);
}

std::string toUtf8(JNIEnv* env, jstring text) {
    if (!text) return "";
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (!chars) {
        clearException(env);
        return "";
    }
    std::string out(chars);
    env->ReleaseStringUTFChars(text, chars);
    return out;
}

}  // namespace

JniHostBridge::JniHostBridge(std::string hostClass) : hostClass_(std::move(hostClass)) {}

void JniHostBridge::hideMoreButton() {
    ThreadEnv scope;
    JNIEnv* env = scope.env();
    if (!env) return;
    StaticMethod m = findStatic(env, hostClass_, "hideMoreButton", "()V");
    if (m.id) {
        env->CallStaticVoidMethod(m.cls, m.id);
        clearException(env);
    }
    release(env, m);
}

std::string JniHostBridge::getCashPath() {
    ThreadEnv scope;
    JNIEnv* env = scope.env();
    if (!env) return "";
    StaticMethod m = findStatic(env, hostClass_, "getCashPath", "()Ljava/lang/String;");
    std::string path;
    if (m.id) {
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(m.cls, m.id));
        // The exception is cleared before the string is touched; after a throw the path stays
        // empty.
        if (!clearException(env)) path = toUtf8(env, text);
        if (text) env->DeleteLocalRef(text);
    }
    release(env, m);
    return path;
}

void JniHostBridge::unzipResources(const std::string& credential) {
    ThreadEnv scope;
    JNIEnv* env = scope.env();
    if (!env) return;
    StaticMethod m = findStatic(env, hostClass_, "unzipResources", "(Ljava/lang/String;)V");
    if (m.id) {
        jstring text = env->NewStringUTF(credential.c_str());
        if (text) {
            env->CallStaticVoidMethod(m.cls, m.id, text);
            clearException(env);
            env->DeleteLocalRef(text);
        } else {
            // NewStringUTF returns null with an exception pending when it fails, so the host
            // method is not called.
            clearException(env);
        }
    }
    release(env, m);
}

}  // namespace jnihost
