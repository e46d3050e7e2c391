/*
 * Finds the app's files folder and shows a system message box, through SDL on Android and through
 * static Java methods over JNI elsewhere. Each JNI call gets an environment from ThreadEnv, looks
 * its method up afresh with findStandIn and releases its own local references. phoneFilesFolder
 * explains a failure in why, while phoneMessageBox gives up silently.
 */
#include "host/jni/PhonePlatform.h"

#ifdef __ANDROID__
#include <SDL.h>
#include <SDL_system.h>
#else
#include "host/jni/JniEnvironment.h"
#endif

namespace jnihost {

#ifdef __ANDROID__

std::string phoneFilesFolder(std::string& why) {
    // SDL asks the activity's context for getFilesDir(); it makes the folder when it is not
    // there yet.
    const char* path = SDL_AndroidGetInternalStoragePath();
    if (path && *path) return path;
    why = SDL_GetError();
    if (why.empty()) why = "the system gave no files folder";
    return "";
}

void phoneMessageBox(const std::string& title, const std::string& message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr);
}

#else

namespace {

// cls can be set while id is null, so callers test id before calling and cls before deleting the
// reference.
struct Stand {
    jclass cls = nullptr;
    jmethodID id = nullptr;
};

// A failed lookup leaves a Java exception pending, which must be cleared before further JNI calls.
Stand findStandIn(JNIEnv* env, const char* name, const char* signature) {
    Stand s;
    s.cls = env->FindClass(kPhoneSystemClass);
    if (!s.cls) {
        clearException(env);
        return s;
    }
    s.id = env->GetStaticMethodID(s.cls, name, signature);
    if (!s.id) clearException(env);
    return s;
}

}  // namespace

std::string phoneFilesFolder(std::string& why) {
    // Declared first, so a thread attached here is detached only after the local references are
    // deleted.
    ThreadEnv scope;
    JNIEnv* env = scope.env();
    if (!env) {
        why = "no Java VM to ask";
        return "";
    }
    Stand s = findStandIn(env, "internalStoragePath", "()Ljava/lang/String;");
    std::string path;
    if (!s.id) {
        why = std::string("the Java side has no ") + kPhoneSystemClass + ".internalStoragePath()";
    } else {
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(s.cls, s.id));
        // The exception is checked first, since the returned reference means nothing after a
        // throw.
        if (clearException(env)) {
            why = "asking the Java side for the files folder failed";
        } else if (!text) {
            why = "the Java side gave no files folder";
        } else if (const char* chars = env->GetStringUTFChars(text, nullptr)) {
            // Copied now because the characters are invalid once released.
            path = chars;
            env->ReleaseStringUTFChars(text, chars);
            if (path.empty()) why = "the Java side gave an empty files folder";
        } else {
            clearException(env);
            why = "the files folder's name could not be read";
        }
        if (text) env->DeleteLocalRef(text);
    }
    if (s.cls) env->DeleteLocalRef(s.cls);
    return path;
}

void phoneMessageBox(const std::string& title, const std::string& message) {
    ThreadEnv scope;
    JNIEnv* env = scope.env();
    if (!env) return;
    Stand s = findStandIn(env, "showMessageBox", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (s.id) {
        jstring t = env->NewStringUTF(title.c_str());
        // A null string means an exception is pending, so the second is not attempted; the single
        // clearException below covers this and a throwing method.
        jstring m = t ? env->NewStringUTF(message.c_str()) : nullptr;
        if (t && m) env->CallStaticVoidMethod(s.cls, s.id, t, m);
        clearException(env);
        if (m) env->DeleteLocalRef(m);
        if (t) env->DeleteLocalRef(t);
    }
    if (s.cls) env->DeleteLocalRef(s.cls);
}

#endif

}  // namespace jnihost
