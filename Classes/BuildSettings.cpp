/*
 * Hands out two build-time texts, each copied into a string on first use and kept from then on.
 */
#include "BuildSettings.h"

#include "BuildSettingsValues.h"

const std::string& archiveCredential() {
    static const std::string credential = build_settings::kArchiveCredential;
    return credential;
}

const std::string& storeLink() {
    static const std::string link = build_settings::kStoreLink;
    return link;
}
