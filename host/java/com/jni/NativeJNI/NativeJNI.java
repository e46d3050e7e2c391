// The host's view-scale report to the game.
package com.jni.NativeJNI;

public class NativeJNI {
    public static native void getScaleRatio(float ratio);
}
