// A host class that has none of the host methods.
package org.vantrel.cpp.test;

public class EmptyHost {}
