// The native entry points the host calls, under the names the JVM looks them up by.
#include <jni.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "GameApp.h"
#include "HostBridge.h"
#include "engine/core/Log.h"
#include "engine/storage/Storage.h"
#include "host/jni/JniEnvironment.h"
#include "host/jni/JniHostBridge.h"

namespace {

// The phone library's session storage: built when the library is loaded, joined (its last
// checkpoint taken) when the library is unloaded.
std::unique_ptr<engine::Storage>& phoneStorage() {
    static std::unique_ptr<engine::Storage> storage;
    return storage;
}

// A system that kills the app mid-save leaves temporaries in its folder: they are swept once
// the lock is held, as on the desktop. Only a folder that is there already (an app's own data
// folder always is) is claimed; the library never makes one at load.
void claimDataFolder(engine::Storage& storage) {
    struct stat st;
    const std::string& dir = storage.saved().writablePath();
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::string why;
    if (storage.claimDataFolder(why) != engine::DataFolderLock::Outcome::Held) {
        engine::log("storage: %s; playing without the one-copy lock", why.c_str());
    }
    // What the game plays from is what the folder holds now, read once.
    storage.readSavedFiles();
}

}  // namespace

extern "C" {

// Loading the library is the game's start: the VM is kept for the bridge, the session's
// storage is built, and the one application object is made, replacing one left from an
// earlier load.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    jnihost::setCachedVm(vm);
    setHostBridge(std::make_unique<jnihost::JniHostBridge>());
    auto& storage = phoneStorage();
    storage.reset();
    storage = std::make_unique<engine::Storage>();
    claimDataFolder(*storage);
    GameApp::create();
    return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    GameApp::destroy();
    phoneStorage().reset();
}

// May arrive on the host's unpack thread: the game only stores zipFlag there.
JNIEXPORT void JNICALL Java_org_vantrel_cpp_AppActivity_nativeUnzipCallBack(JNIEnv*, jclass,
                                                                            jboolean ok) {
    nativeUnzipCallBack(ok == JNI_TRUE);
}

JNIEXPORT void JNICALL Java_org_vantrel_cpp_AppActivity_nativeImageDownloaded(JNIEnv*, jclass,
                                                                              jboolean ok) {
    nativeImageDownloaded(ok == JNI_TRUE);
}

JNIEXPORT void JNICALL Java_com_jni_NativeJNI_NativeJNI_getScaleRatio(JNIEnv*, jclass,
                                                                      jfloat ratio) {
    getScaleRatio(ratio);
}

}  // extern "C"
