// The phone library where there is no JVM of its processor (the ARM64 build under qemu, and
// the same on x86-64): the library is loaded as the phone loads it, through JNI_OnLoad, but
// the few JNI calls it makes of the Java side (SDL's stand-in for the files folder and the
// message box, the host activity for the cache path and the unpacking) are answered here in
// C++, and SDL_main runs on a thread of its own, in the scenario of PhoneScenario.h. The JVM
// suite (tests/jni) plays the same scenario against the real Java classes.
#include <gtest/gtest.h>

#ifndef MELVANE_NO_JNI_HOST
#include <jni.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PhoneScenario.h"

extern "C" {
int SDL_main(int argc, char* argv[]);
jint JNI_OnLoad(JavaVM* vm, void* reserved);
void Java_org_vantrel_cpp_AppActivity_nativeUnzipCallBack(JNIEnv*, jclass, jboolean ok);
}

namespace {

using namespace std::chrono_literals;

// The Java side's state: what it answers and what it was asked.
struct JavaSide {
    std::mutex mutex;
    std::condition_variable changed;
    std::string filesDir;
    bool hasFilesDir = false;
    std::string cashPath;
    std::vector<std::string> boxes;
    int unpackAsked = 0;
    std::thread unzip;
    // Strings handed to the library, alive until the process ends (a test makes a few).
    std::deque<std::string> strings;
};

JavaSide& side() {
    static JavaSide* s = new JavaSide;  // never destroyed: the game's threads may still ask
    return *s;
}

// The classes and methods are the names themselves.
struct Name {
    std::string text;
};
std::deque<Name>& names() {
    static auto* n = new std::deque<Name>;
    return *n;
}
void* nameOf(const char* text) {
    std::lock_guard lock(side().mutex);
    names().push_back({text});
    return &names().back();
}
const std::string& textOf(void* handle) {
    return static_cast<Name*>(handle)->text;
}

JNIEnv* theEnv();

jstring newString(const std::string& text) {
    std::lock_guard lock(side().mutex);
    side().strings.push_back(text);
    return reinterpret_cast<jstring>(&side().strings.back());
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    const std::string cls = name;
    if (cls != "org/vantrel/cpp/PhoneSystem" && cls != "org/vantrel/cpp/AppActivity") {
        return nullptr;
    }
    return static_cast<jclass>(nameOf(name));
}

jmethodID JNICALL getStaticMethodId(JNIEnv*, jclass cls, const char* name, const char* sig) {
    return reinterpret_cast<jmethodID>(nameOf((textOf(cls) + "." + name + sig).c_str()));
}

// The library calls through jni.h's C++ wrappers, which pass the arguments on as a va_list.
jobject JNICALL callStaticObject(JNIEnv*, jclass, jmethodID id, va_list) {
    const std::string& m = textOf(id);
    JavaSide& s = side();
    if (m == "org/vantrel/cpp/PhoneSystem.internalStoragePath()Ljava/lang/String;") {
        std::string dir;
        {
            std::lock_guard lock(s.mutex);
            if (!s.hasFilesDir) return nullptr;
            dir = s.filesDir;
        }
        return newString(dir);
    }
    if (m == "org/vantrel/cpp/AppActivity.getCashPath()Ljava/lang/String;") {
        std::string path;
        {
            std::lock_guard lock(s.mutex);
            path = s.cashPath;
        }
        return newString(path);
    }
    return nullptr;
}

void JNICALL callStaticVoid(JNIEnv*, jclass, jmethodID id, va_list args) {
    const std::string& m = textOf(id);
    JavaSide& s = side();
    if (m == "org/vantrel/cpp/PhoneSystem.showMessageBox(Ljava/lang/String;Ljava/lang/String;)V") {
        const auto* title = reinterpret_cast<const std::string*>(va_arg(args, jstring));
        const auto* message = reinterpret_cast<const std::string*>(va_arg(args, jstring));
        std::lock_guard lock(s.mutex);
        s.boxes.push_back(*title + ": " + *message);
    } else if (m == "org/vantrel/cpp/AppActivity.unzipResources(Ljava/lang/String;)V") {
        // The host answers on a thread of its own once it has unpacked.
        std::thread earlier;
        std::lock_guard lock(s.mutex);
        std::swap(earlier, s.unzip);
        if (earlier.joinable()) earlier.detach();  // it only reports; it touches nothing here
        s.unzip = std::thread([] {
            Java_org_vantrel_cpp_AppActivity_nativeUnzipCallBack(theEnv(), nullptr, JNI_TRUE);
            std::lock_guard done(side().mutex);
            ++side().unpackAsked;
            side().changed.notify_all();
        });
    }
}

jboolean JNICALL exceptionCheck(JNIEnv*) {
    return JNI_FALSE;
}
void JNICALL exceptionClear(JNIEnv*) {}
const char* JNICALL getStringUtfChars(JNIEnv*, jstring s, jboolean* copy) {
    if (copy) *copy = JNI_FALSE;
    return reinterpret_cast<const std::string*>(s)->c_str();
}
void JNICALL releaseStringUtfChars(JNIEnv*, jstring, const char*) {}
jstring JNICALL newStringUtf(JNIEnv*, const char* text) {
    return newString(text);
}
void JNICALL deleteLocalRef(JNIEnv*, jobject) {}

JNIEnv* theEnv() {
    static JNINativeInterface_ table = [] {
        JNINativeInterface_ t;
        std::memset(&t, 0, sizeof t);  // a call the library does not make would crash at once
        t.FindClass = findClass;
        t.GetStaticMethodID = getStaticMethodId;
        t.CallStaticObjectMethodV = callStaticObject;
        t.CallStaticVoidMethodV = callStaticVoid;
        t.ExceptionCheck = exceptionCheck;
        t.ExceptionClear = exceptionClear;
        t.GetStringUTFChars = getStringUtfChars;
        t.ReleaseStringUTFChars = releaseStringUtfChars;
        t.NewStringUTF = newStringUtf;
        t.DeleteLocalRef = deleteLocalRef;
        return t;
    }();
    static JNIEnv env{&table};
    return &env;
}

jint JNICALL getEnv(JavaVM*, void** env, jint) {
    *env = theEnv();
    return JNI_OK;
}
jint JNICALL attach(JavaVM*, void** env, void*) {
    *env = theEnv();
    return JNI_OK;
}
jint JNICALL detach(JavaVM*) {
    return JNI_OK;
}

JavaVM* theVm() {
    static JNIInvokeInterface_ table = [] {
        JNIInvokeInterface_ t;
        std::memset(&t, 0, sizeof t);
        t.GetEnv = getEnv;
        t.AttachCurrentThread = attach;
        t.DetachCurrentThread = detach;
        return t;
    }();
    static JavaVM vm{&table};
    return &vm;
}

class PhoneWithoutJvmTest : public phonetest::PhoneScenario {
protected:
    void setUpJavaSide() override {
        // Loaded once per process, as System.load does.
        static const jint version = JNI_OnLoad(theVm(), nullptr);
        ASSERT_EQ(version, JNI_VERSION_1_6);
        std::lock_guard lock(side().mutex);
        side().cashPath = MELVANE_TEST_CONTENT_DIR;
        side().unpackAsked = 0;
    }
    void TearDown() override {
        PhoneScenario::TearDown();
        if (main_.joinable()) main_.join();
        std::thread unzip;
        {
            std::lock_guard lock(side().mutex);
            std::swap(unzip, side().unzip);
        }
        if (unzip.joinable()) unzip.join();
    }

    void giveFolder(const char* folder) override {
        std::lock_guard lock(side().mutex);
        side().hasFilesDir = folder != nullptr;
        side().filesDir = folder ? folder : "";
    }
    void launchMain() override {
        if (main_.joinable()) main_.join();
        {
            std::lock_guard lock(mutex_);
            result_ = -1;
            done_ = false;
        }
        main_ = std::thread([this] {
            char name[] = "melvane";
            char* argv[] = {name, nullptr};
            const int result = SDL_main(1, argv);
            std::lock_guard lock(mutex_);
            result_ = result;
            done_ = true;
            finished_.notify_all();
        });
    }
    int joinMain(std::chrono::milliseconds bound) override {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_for(lock, bound, [this] { return done_; })) return -1;
        return result_;
    }
    std::vector<std::string> messageBoxes() override {
        std::lock_guard lock(side().mutex);
        return side().boxes;
    }
    void clearMessageBoxes() override {
        std::lock_guard lock(side().mutex);
        side().boxes.clear();
    }
    bool awaitUnpack() override {
        std::unique_lock lock(side().mutex);
        return side().changed.wait_for(lock, phonetest::kBound,
                                       [] { return side().unpackAsked > 0; });
    }

    std::thread main_;
    std::mutex mutex_;
    std::condition_variable finished_;
    int result_ = -1;
    bool done_ = false;
};

TEST_F(PhoneWithoutJvmTest, APhoneStartsPlaysSavesInItsFolderAndStartsAgainFromIt) {
    playAPhonesLife();
}

TEST_F(PhoneWithoutJvmTest, WithoutAUsableFilesFolderItLogsWhyShowsTheBoxAndDoesNotPlay) {
    refuseWithoutAFolder();
}

TEST_F(PhoneWithoutJvmTest, AFolderAnotherCopyHoldsIsLeftAloneWithTheAlreadyRunningBox) {
    refuseAFolderAnotherHolds();
}

}  // namespace

#else

TEST(PhoneWithoutJvmTest, NeedsTheJniHeaders) {
    GTEST_SKIP()
        << "no JDK headers were found at configure time, so the phone library was not built";
}

#endif
