# Cross build for 64-bit ARM (the phone's processor) with Debian's aarch64 compiler and the
# arm64 multiarch libraries in /usr/lib/aarch64-linux-gnu; programs built for ARM run under
# qemu-user (tests, and the packer the build itself runs).
#
#   cmake --preset arm64      or      scripts/test-arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Where qemu finds the ARM loader and libraries: the multiarch packages live in the host's
# own tree, so "/" unless a separate sysroot is named.
set(MELVANE_ARM64_SYSROOT "/" CACHE PATH "Root of the arm64 loader and libraries for qemu")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${MELVANE_ARM64_SYSROOT})

# Only the ARM .pc files: the host's would hand the compiler x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
