// A host class whose methods all throw.
package org.vantrel.cpp.test;

public class ThrowingHost {
    public static void hideMoreButton() {
        throw new IllegalStateException("hideMoreButton");
    }

    public static String getCashPath() {
        throw new IllegalStateException("getCashPath");
    }

    public static void unzipResources(String credential) {
        throw new IllegalStateException("unzipResources");
    }
}
