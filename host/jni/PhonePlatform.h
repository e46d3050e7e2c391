// What the phone's system gives the library beyond SDL's portable calls: the app's own files
// folder, and a message box before there is a game to show one. On a phone both are SDL's
// (SDL_system.h names the folder call); everywhere else the Java side answers, through the
// stand-in org.vantrel.cpp.PhoneSystem of host/java, so that the JVM tests play the phone's
// part. These are the only lines of the library that differ on a phone.
#pragma once

#include <string>

namespace jnihost {

/// The app's internal files folder, where the game saves. "" when the system gave none, with
/// the reason in `why`.
std::string phoneFilesFolder(std::string& why);

/// A box the player must close; shown by the system, without the game's window.
void phoneMessageBox(const std::string& title, const std::string& message);

/// The Java class of the stand-in, in JNI form (off the phone only).
inline constexpr const char* kPhoneSystemClass = "org/vantrel/cpp/PhoneSystem";

}  // namespace jnihost
