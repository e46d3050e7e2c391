// The JNI host against a real JVM: the machine's JDK is booted in-process, the game library is
// loaded the way the phone host loads it (System.load), and every call is checked both ways
// through the Java host classes of host/java.
#include <gtest/gtest.h>

#ifndef MELVANE_NO_JNI_HOST
#include <jni.h>

#include <string>
#include <thread>

#include "GameApp.h"
#include "Globals.h"
#include "HostBridge.h"
#include "JvmSupport.h"
#include "NativeInterface.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "host/jni/JniHostBridge.h"

namespace {

// Checks the bridge between game and host in both directions, on the one JVM that the whole
// process shares. Calls from C++ go through NativeInterface or a JniHostBridge and are observed in
// static fields of the Java host class; calls from Java start at its static native methods and are
// observed in the game's globals, the scene and the recorded message boxes. Those Java fields
// outlive a test, so SetUp puts starting values back before each one. Message boxes appear only
// once a test steps its HeadlessRuntime, after the call or unpack that asked for them.
class JniBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        jnitest::Jvm& m = jnitest::jvm();
        if (!m.failure.empty()) GTEST_SKIP() << "no JVM on this machine: " << m.failure;
        env = m.env;
        resetGlobals();
        host = env->FindClass("org/vantrel/cpp/AppActivity");
        ASSERT_NE(host, nullptr);
        setStaticInt("hideMoreButtonCalls", 0);
        setStaticString("cashPath", "");
        setStaticBool("unzipSucceeds", true);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped for want of a JVM, and env is still null
        // then.
        if (env) {
            EXPECT_FALSE(env->ExceptionCheck()) << "a Java exception was left pending";
        }
    }

    // The signature has to match the Java field's declared type exactly ("I", "Z",
    // "Ljava/lang/String;"); otherwise the lookup returns null and leaves a NoSuchFieldError
    // pending.
    jfieldID field(const char* name, const char* sig) {
        return env->GetStaticFieldID(host, name, sig);
    }
    void setStaticInt(const char* name, int v) {
        env->SetStaticIntField(host, field(name, "I"), v);
    }
    int staticInt(const char* name) { return env->GetStaticIntField(host, field(name, "I")); }
    void setStaticBool(const char* name, bool v) {
        env->SetStaticBooleanField(host, field(name, "Z"), v ? JNI_TRUE : JNI_FALSE);
    }
    void setStaticString(const char* name, const char* v) {
        jstring s = env->NewStringUTF(v);
        env->SetStaticObjectField(host, field(name, "Ljava/lang/String;"), s);
        // This thread never returns into Java, which is what would free local references, so the
        // string is released by hand.
        env->DeleteLocalRef(s);
    }
    std::string staticString(const char* name) {
        auto s = static_cast<jstring>(
            env->GetStaticObjectField(host, field(name, "Ljava/lang/String;")));
        // GetStringUTFChars must not be given null, so a null field becomes a text that a failed
        // comparison can print.
        if (!s) return "<null>";
        const char* c = env->GetStringUTFChars(s, nullptr);
        std::string out(c);
        env->ReleaseStringUTFChars(s, c);
        return out;
    }
    // Calls a static native method from the Java side, as the host does.
    void callJava(const char* cls, const char* name, const char* sig, jvalue arg) {
        // The caller fills the jvalue member that `sig` names: z for "(Z)V", f for "(F)V". A
        // failed ASSERT here leaves only this helper, and the calling test goes on.
        jclass c = env->FindClass(cls);
        ASSERT_NE(c, nullptr) << cls;
        jmethodID m = env->GetStaticMethodID(c, name, sig);
        ASSERT_NE(m, nullptr) << name;
        env->CallStaticVoidMethodA(c, m, &arg);
        ASSERT_FALSE(env->ExceptionCheck()) << name;
    }
    void awaitUnzip() {
        jmethodID m = env->GetStaticMethodID(host, "awaitUnzip", "()V");
        env->CallStaticVoidMethod(host, m);
    }

    JNIEnv* env = nullptr;
    jclass host = nullptr;
};

}  // namespace

TEST_F(JniBridgeTest, LoadingTheLibraryMakesTheAppAndInstallsTheJniBridge) {
    // Nothing in the test makes the app: SetUp's call to jvm() has loaded the library, and that
    // alone must have created it.
    EXPECT_NE(GameApp::instance(), nullptr);
    auto* bridge = dynamic_cast<jnihost::JniHostBridge*>(&hostBridge());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->hostClass(), "org/vantrel/cpp/AppActivity");
}

TEST_F(JniBridgeTest, GameCallsReachTheHostActivity) {
    NativeInterface::hideMoreButton();
    // The second call tells a counted call from a flag: the counter goes from SetUp's 0 to exactly
    // 2.
    NativeInterface::hideMoreButton();
    EXPECT_EQ(staticInt("hideMoreButtonCalls"), 2);

    setStaticString("cashPath", "/data/user/0/org.vantrel.cpp/cache");
    EXPECT_EQ(NativeInterface::getCashPath(), "/data/user/0/org.vantrel.cpp/cache");

    NativeInterface::unzipResources("credential0123456789abcdefghijklmnopqr");
    awaitUnzip();
    EXPECT_EQ(staticString("lastCredential"), "credential0123456789abcdefghijklmnopqr");
}

TEST_F(JniBridgeTest, SuccessfulUnpackFromAJavaThreadSetsZipFlag) {
    engine::HeadlessRuntime runtime;
    NativeInterface::unzipResources("x");
    awaitUnzip();
    EXPECT_EQ(zipFlag.load(), 1);
    // The flag is set without any frame having run. The frame is there so that a box waiting to be
    // shown would appear before the list is checked.
    runtime.stepFrames(1);
    EXPECT_TRUE(runtime.recorded().messageBoxes.empty());
}

TEST_F(JniBridgeTest, FailedUnpackShowsTheMessageOnTheMainThread) {
    engine::HeadlessRuntime runtime;
    setStaticBool("unzipSucceeds", false);
    NativeInterface::unzipResources("x");
    awaitUnzip();
    EXPECT_EQ(zipFlag.load(), 0);
    // Handed over, not shown from the Java thread.
    EXPECT_TRUE(runtime.recorded().messageBoxes.empty());
    // One frame on this thread is enough to show what the Java thread handed over.
    runtime.stepFrames(1);
    ASSERT_EQ(runtime.recorded().messageBoxes.size(), 1u);
    EXPECT_EQ(runtime.recorded().messageBoxes[0].message, kUnzipFailedMessage);
    EXPECT_EQ(runtime.recorded().messageBoxes[0].title, "");
}

TEST_F(JniBridgeTest, ImageDownloadedAnswersShowTheirMessages) {
    engine::HeadlessRuntime runtime;
    jvalue yes;
    yes.z = JNI_TRUE;
    jvalue no;
    no.z = JNI_FALSE;
    callJava("org/vantrel/cpp/AppActivity", "nativeImageDownloaded", "(Z)V", yes);
    callJava("org/vantrel/cpp/AppActivity", "nativeImageDownloaded", "(Z)V", no);
    // Both answers are waiting when this single frame runs, and their boxes must come out in the
    // order of the calls.
    runtime.stepFrames(1);
    const auto& boxes = runtime.recorded().messageBoxes;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].message, "Image has been downloaded to Gallery...");
    EXPECT_EQ(boxes[0].title, "Image Downloaded...");
    EXPECT_EQ(boxes[1].message,
              "There is some problem in downloading the Image. Please try after some time.");
    EXPECT_EQ(boxes[1].title, "");
}

TEST_F(JniBridgeTest, ScaleRatioFromTheHostScalesTheSceneAndIsStored) {
    std::string dir = ::testing::TempDir() + "melvane-jni-XXXXXX";
    // mkdtemp replaces the XXXXXX inside `dir` itself, so the storage options below must be filled
    // in after it. The fresh folder holds no earlier ratio.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    engine::Storage::Options storage;
    storage.writablePath = dir;
    engine::Runtime engine(std::move(storage));
    engine::HeadlessRuntime runtime;
    engine::Director::instance().runScene(engine::Scene::create());
    engine::LogCapture log;

    jvalue ratio;
    ratio.f = 0.8f;
    callJava("com/jni/NativeJNI/NativeJNI", "getScaleRatio", "(F)V", ratio);

    EXPECT_FLOAT_EQ(scaleRatio, 0.8f);
    EXPECT_TRUE(log.contains("0.800000 View Scale"));
    engine::KeyValueStore::instance().reload();
    // The default of 0 makes a ratio that was never stored fail the comparison with 0.8.
    EXPECT_FLOAT_EQ(engine::KeyValueStore::instance().getFloat("ScaleRatio", 0.f), 0.8f);
    engine::Scene* scene = engine::Director::instance().getRunningScene();
    // The anchor, the middle of the top edge, is in place as soon as the call returns; the scale
    // itself is checked only after 0.6 seconds of runtime. Only Y shrinks to 0.8, X stays at 1.
    EXPECT_EQ(scene->getAnchorPoint(), (engine::Vec2{0.5f, 1.0f}));
    runtime.advance(0.6);
    EXPECT_FLOAT_EQ(scene->getScaleY(), 0.8f);
    EXPECT_FLOAT_EQ(scene->getScaleX(), 1.0f);
}

// Whatever is wrong with the Java class, a bridge call must come back with no exception pending,
// because most JNI calls are not allowed while one is. The check follows each call so that a
// failure points at the call that caused it. The path falls back to an empty string.
TEST_F(JniBridgeTest, MissingOrFailingHostMethodsDoNothing) {
    const char* classes[] = {"org/vantrel/cpp/test/EmptyHost", "org/vantrel/cpp/test/ThrowingHost",
                             "org/vantrel/cpp/test/WrongSignatureHost", "org/vantrel/cpp/Missing"};
    for (const char* cls : classes) {
        jnihost::JniHostBridge bridge(cls);
        bridge.hideMoreButton();
        EXPECT_FALSE(env->ExceptionCheck()) << cls;
        EXPECT_EQ(bridge.getCashPath(), "") << cls;
        EXPECT_FALSE(env->ExceptionCheck()) << cls;
        bridge.unzipResources("x");
        EXPECT_FALSE(env->ExceptionCheck()) << cls;
    }
    jclass wrong = env->FindClass("org/vantrel/cpp/test/WrongSignatureHost");
    // The class counts its calls, so 0 shows that the bridge did not call a method whose signature
    // differs from the one it looks for.
    EXPECT_EQ(env->GetStaticIntField(wrong, env->GetStaticFieldID(wrong, "calls", "I")), 0);
}

TEST_F(JniBridgeTest, BridgeCallsFromAThreadTheJvmDoesNotKnowAttachIt) {
    setStaticString("cashPath", "/cache/from/thread");
    std::string seen;
    // A JNIEnv is valid only on its own thread and a new std::thread has none, so the bridge has
    // to attach the thread before it can read the path. The join comes before `seen` is read, as
    // the thread writes to it by reference.
    std::thread([&] { seen = NativeInterface::getCashPath(); }).join();
    EXPECT_EQ(seen, "/cache/from/thread");
}

#else

// Keeps the suite visible as skipped in a build without the JNI host, where the tests above are
// not compiled.
TEST(JniBridgeTest, NeedsAJdk) {
    GTEST_SKIP() << "no JDK was found at configure time, so the JNI host was not built";
}

#endif
