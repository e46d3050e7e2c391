// What SDL's Java side and the system do for the game library on a phone, for any JVM: the
// thread SDL_main runs on, the app's internal files folder, and the system's message box.
// On a phone SDL itself answers the library; this stand-in answers off the phone, and keeps
// what it was asked so that a test can look.
package org.vantrel.cpp;

import java.util.ArrayList;
import java.util.List;

public class PhoneSystem {
    /** What internalStoragePath answers: the app's files folder, or null for none. */
    public static volatile String filesDir = null;
    /** The message boxes shown, as "title: message". */
    public static final List<String> messageBoxes = new ArrayList<>();

    private static Thread mainThread = null;
    private static volatile int mainResult = -1;

    public static String internalStoragePath() {
        return filesDir;
    }

    public static void showMessageBox(String title, String message) {
        synchronized (messageBoxes) {
            messageBoxes.add(title + ": " + message);
        }
    }

    public static void clearMessageBoxes() {
        synchronized (messageBoxes) {
            messageBoxes.clear();
        }
    }

    public static String[] shownMessageBoxes() {
        synchronized (messageBoxes) {
            return messageBoxes.toArray(new String[0]);
        }
    }

    /** Runs the library's SDL_main on a thread of its own, as SDL's activity does. */
    public static synchronized void startMain() {
        mainResult = -1;
        mainThread = new Thread(() -> mainResult = nativeRunMain(), "SDLThread");
        mainThread.start();
    }

    /** Waits for SDL_main to return, at most `millis`; its result, or -1 while it runs. */
    public static int awaitMain(long millis) throws InterruptedException {
        Thread t;
        synchronized (PhoneSystem.class) {
            t = mainThread;
        }
        if (t == null) return -1;
        t.join(millis);
        return t.isAlive() ? -1 : mainResult;
    }

    public static native int nativeRunMain();
}
