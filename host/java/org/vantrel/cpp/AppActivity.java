// The host activity as the game sees it: the static methods the game calls and the native
// entry points it answers through. This stand-in runs on any JVM; it keeps what the game asked
// for so that a test can look, and unpacks nothing: it reports the outcome it was told to.
package org.vantrel.cpp;

public class AppActivity {
    /** How often the game asked to hide the more-games button. */
    public static volatile int hideMoreButtonCalls = 0;
    /** What getCashPath answers. */
    public static volatile String cashPath = "";
    /** The credential of the last unzipResources call. */
    public static volatile String lastCredential = null;
    /** What the next unpack reports. */
    public static volatile boolean unzipSucceeds = true;

    private static Thread unzipThread = null;

    /**
     * Loads the game library. The real activity does this when it starts; it must happen from
     * a class of the application's loader, or the JVM does not find the native methods.
     */
    public static void loadGame(String libraryPath) {
        System.load(libraryPath);
    }

    public static void hideMoreButton() {
        hideMoreButtonCalls++;
    }

    public static String getCashPath() {
        return cashPath;
    }

    /** Answers on a thread of its own, as the real host does after unpacking. */
    public static synchronized void unzipResources(String credential) {
        lastCredential = credential;
        final boolean ok = unzipSucceeds;
        unzipThread = new Thread(() -> nativeUnzipCallBack(ok), "unzip");
        unzipThread.start();
    }

    /** Waits until the answer of the last unzipResources has been delivered. */
    public static void awaitUnzip() throws InterruptedException {
        Thread t;
        synchronized (AppActivity.class) {
            t = unzipThread;
        }
        if (t != null) t.join();
    }

    public static native void nativeUnzipCallBack(boolean ok);

    public static native void nativeImageDownloaded(boolean ok);
}
