// The native entry points the host calls, under the names the JVM looks them up by.
#include <jni.h>

#include <memory>

#include "GameApp.h"
#include "HostBridge.h"
#include "host/jni/JniEnvironment.h"
#include "host/jni/JniHostBridge.h"

// The session's storage is not built here: the files folder is known only once SDL's Java
// side runs SDL_main (host/jni/PhoneSession.cpp), and the storage is built there.

extern "C" {

// Loading the library: the VM is kept for the bridge and the one application object is made,
// replacing one left from an earlier load.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    jnihost::setCachedVm(vm);
    setHostBridge(std::make_unique<jnihost::JniHostBridge>());
    GameApp::create();
    return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    GameApp::destroy();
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
