// The phone library in the JVM: the Java stand-ins of host/java play SDL's Java side
// (PhoneSystem: the thread SDL_main runs on, the files folder, the message box) and the host
// activity (AppActivity: the cache path, the unpacking), in the scenario of PhoneScenario.h.
#include <gtest/gtest.h>

#ifndef MELVANE_NO_JNI_HOST
#include <jni.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "JvmSupport.h"
#include "support/PhoneScenario.h"

namespace {

using namespace std::chrono_literals;

// Lets the shared phone scenario run against Java classes in the JVM: each override turns one step
// of PhoneScenario into a call or a static field access on PhoneSystem or AppActivity. The
// scenario decides the order of the steps, while this class holds only the JNI environment and the
// two class references. Java's static fields outlive a test, so setUpJavaSide sets the cache path,
// the credential and the unpack result anew.
class PhoneLibraryTest : public phonetest::PhoneScenario {
protected:
    void setUpJavaSide() override {
        jnitest::Jvm& m = jnitest::jvm();
        if (!m.failure.empty()) GTEST_SKIP() << "no JVM on this machine: " << m.failure;
        env_ = m.env;
        phone_ = env_->FindClass("org/vantrel/cpp/PhoneSystem");
        ASSERT_NE(phone_, nullptr);
        host_ = env_->FindClass("org/vantrel/cpp/AppActivity");
        ASSERT_NE(host_, nullptr);
        // The content, as the host would have unpacked it into its cache.
        setString(host_, "cashPath", MELVANE_TEST_CONTENT_DIR);
        // Null means that no unpack has been asked for yet; awaitUnpack polls for the change, so a
        // credential left by an earlier test would end its wait too soon.
        setString(host_, "lastCredential", nullptr);
        env_->SetStaticBooleanField(host_, env_->GetStaticFieldID(host_, "unzipSucceeds", "Z"),
                                    JNI_TRUE);
    }
    void TearDown() override {
        // The base goes first, so that the check below also sees an exception raised during its
        // teardown.
        PhoneScenario::TearDown();
        if (env_) {
            EXPECT_FALSE(env_->ExceptionCheck()) << "a Java exception was left pending";
        }
    }

    void giveFolder(const char* folder) override { setString(phone_, "filesDir", folder); }
    void launchMain() override { env_->CallStaticVoidMethod(phone_, method("startMain", "()V")); }
    int joinMain(std::chrono::milliseconds bound) override {
        // "(J)I" reads a 64-bit Java long, and variadic arguments are not converted to the
        // parameter's type, hence the explicit jlong.
        return env_->CallStaticIntMethod(phone_, method("awaitMain", "(J)I"),
                                         static_cast<jlong>(bound.count()));
    }
    std::vector<std::string> messageBoxes() override {
        auto array = static_cast<jobjectArray>(env_->CallStaticObjectMethod(
            phone_, method("shownMessageBoxes", "()[Ljava/lang/String;")));
        std::vector<std::string> out;
        // A null array skips the loop and gives an empty list. References are dropped on each
        // pass, since this thread does not return to Java to have them freed.
        for (jsize i = 0; array && i < env_->GetArrayLength(array); ++i) {
            auto s = static_cast<jstring>(env_->GetObjectArrayElement(array, i));
            const char* c = env_->GetStringUTFChars(s, nullptr);
            out.emplace_back(c);
            env_->ReleaseStringUTFChars(s, c);
            env_->DeleteLocalRef(s);
        }
        if (array) env_->DeleteLocalRef(array);
        return out;
    }
    void clearMessageBoxes() override {
        env_->CallStaticVoidMethod(phone_, method("clearMessageBoxes", "()V"));
    }
    // Waits in two stages: first until the game has asked for the unpack, seen as a credential
    // that is no longer null, then for the unpack itself. kBound limits only the first stage; when
    // it runs out the answer is false.
    bool awaitUnpack() override {
        const jfieldID asked =
            env_->GetStaticFieldID(host_, "lastCredential", "Ljava/lang/String;");
        const auto end = std::chrono::steady_clock::now() + phonetest::kBound;
        for (;;) {
            jobject credential = env_->GetStaticObjectField(host_, asked);
            if (credential) {
                // Each read of a set field makes a new local reference; only its being non-null
                // matters here.
                env_->DeleteLocalRef(credential);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        env_->CallStaticVoidMethod(host_, env_->GetStaticMethodID(host_, "awaitUnzip", "()V"));
        // ExceptionCheck does not clear the exception, so a failed wait returns false here and is
        // reported again in TearDown.
        return !env_->ExceptionCheck();
    }

    // Looks in PhoneSystem only; methods of AppActivity need their own lookup with host_.
    jmethodID method(const char* name, const char* sig) {
        return env_->GetStaticMethodID(phone_, name, sig);
    }
    // A null `value` is stored as a Java null, not as an empty string.
    void setString(jclass cls, const char* field, const char* value) {
        jstring s = value ? env_->NewStringUTF(value) : nullptr;
        env_->SetStaticObjectField(cls, env_->GetStaticFieldID(cls, field, "Ljava/lang/String;"),
                                   s);
        if (s) env_->DeleteLocalRef(s);
    }

    JNIEnv* env_ = nullptr;
    jclass phone_ = nullptr;
    jclass host_ = nullptr;
};

// The steps and checks of these tests are in PhoneScenario, which reaches Java through the
// overrides above.
TEST_F(PhoneLibraryTest, APhoneStartsPlaysSavesInItsFolderAndStartsAgainFromIt) {
    playAPhonesLife();
}

TEST_F(PhoneLibraryTest, WithoutAUsableFilesFolderItLogsWhyShowsTheBoxAndDoesNotPlay) {
    refuseWithoutAFolder();
}

TEST_F(PhoneLibraryTest, AFolderAnotherCopyHoldsIsLeftAloneWithTheAlreadyRunningBox) {
    refuseAFolderAnotherHolds();
}

}  // namespace

#endif
