// A host class with the right method names but other signatures.
package org.vantrel.cpp.test;

public class WrongSignatureHost {
    public static int calls = 0;

    public static void hideMoreButton(int times) {
        calls += times;
    }

    public static int getCashPath() {
        calls++;
        return 7;
    }

    public static void unzipResources() {
        calls++;
    }
}
