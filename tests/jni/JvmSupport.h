// The one JVM of the JNI suite: the machine's JDK booted in-process on first use and kept to
// the end (a JVM cannot be made twice in a process), with the game library loaded the way the
// phone host loads it (System.load from the host activity's class).
#pragma once

#include <dlfcn.h>
#include <jni.h>

#include <string>

namespace jnitest {

using CreateJavaVm = jint (*)(JavaVM**, void**, void*);

// One JVM per process, booted on first use and kept to the end (a JVM cannot be made twice).
struct Jvm {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    std::string failure;
};

inline Jvm& jvm() {
    static Jvm machine = [] {
        Jvm m;
        void* lib = dlopen(MELVANE_JVM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            m.failure = std::string("cannot load libjvm: ") + dlerror();
            return m;
        }
        auto create = reinterpret_cast<CreateJavaVm>(dlsym(lib, "JNI_CreateJavaVM"));
        if (!create) {
            m.failure = "libjvm has no JNI_CreateJavaVM";
            return m;
        }
        std::string classPath = std::string("-Djava.class.path=") + MELVANE_JNI_CLASSPATH;
        JavaVMOption options[2];
        options[0].optionString = classPath.data();
        options[1].optionString = const_cast<char*>("-Xrs");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 2;
        args.options = options;
        args.ignoreUnrecognized = JNI_FALSE;
        if (create(&m.vm, reinterpret_cast<void**>(&m.env), &args) != JNI_OK) {
            m.failure = "JNI_CreateJavaVM failed";
            return m;
        }
        // What the activity does first: load the game library from its own class.
        jclass activity = m.env->FindClass("org/vantrel/cpp/AppActivity");
        if (!activity) {
            m.env->ExceptionClear();
            m.failure = "the host class org.vantrel.cpp.AppActivity is not on the class path";
            return m;
        }
        jmethodID load = m.env->GetStaticMethodID(activity, "loadGame", "(Ljava/lang/String;)V");
        jstring path = m.env->NewStringUTF(MELVANE_JNI_LIBRARY);
        m.env->CallStaticVoidMethod(activity, load, path);
        if (m.env->ExceptionCheck()) {
            m.env->ExceptionDescribe();
            m.env->ExceptionClear();
            m.failure = "loading the game library failed";
        }
        return m;
    }();
    return machine;
}

}  // namespace jnitest
