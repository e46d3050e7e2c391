// Values fixed when the game is built, not written in its sources.
#pragma once

#include <string>

/// The text the host needs to open the resource archive (handed to unzipResources; never
/// logged or shown).
const std::string& archiveCredential();
/// The store page of the publisher's other games; "" when the build sets none.
const std::string& storeLink();
