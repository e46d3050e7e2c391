# Build settings that must not live in the sources: the resource archive's credential and the
# store link of the publisher's other games. Their values go into files of the build folder
# only (never printed): a generated header for the game and a credential file for the packer.
set(MELVANE_ARCHIVE_CREDENTIAL "" CACHE STRING
    "Credential of the resource archive: 38 lowercase letters and digits (empty: a random one per build folder)")
set(MELVANE_STORE_LINK "" CACHE STRING
    "Store link listing the publisher's other games (empty: the settings popup opens nothing)")
mark_as_advanced(MELVANE_ARCHIVE_CREDENTIAL MELVANE_STORE_LINK)

set(MELVANE_SETTINGS_DIR ${CMAKE_BINARY_DIR}/settings)
set(MELVANE_ARCHIVE_CREDENTIAL_FILE ${MELVANE_SETTINGS_DIR}/archive_credential)
file(MAKE_DIRECTORY ${MELVANE_SETTINGS_DIR})

if(MELVANE_ARCHIVE_CREDENTIAL)
    set(credential "${MELVANE_ARCHIVE_CREDENTIAL}")
elseif(EXISTS ${MELVANE_ARCHIVE_CREDENTIAL_FILE})
    # Keep the credential made at the first configure, or every archive would be repacked.
    file(READ ${MELVANE_ARCHIVE_CREDENTIAL_FILE} credential)
    string(STRIP "${credential}" credential)
else()
    # 19 random bytes give 38 lowercase hex digits.
    file(READ /dev/urandom credential LIMIT 19 HEX)
    message(STATUS "Made a random archive credential for this build folder")
endif()
if(NOT credential MATCHES "^[a-z0-9]+$")
    message(FATAL_ERROR "MELVANE_ARCHIVE_CREDENTIAL must be 38 lowercase letters and digits")
endif()
string(LENGTH "${credential}" credential_length)
if(NOT credential_length EQUAL 38)
    message(FATAL_ERROR "MELVANE_ARCHIVE_CREDENTIAL must be 38 lowercase letters and digits")
endif()
if(MELVANE_STORE_LINK MATCHES "[\n\r\"\\\\]")
    message(FATAL_ERROR "MELVANE_STORE_LINK must be a link on one line without quotes or backslashes")
endif()

set(MELVANE_CREDENTIAL_VALUE "${credential}")
set(MELVANE_STORE_LINK_VALUE "${MELVANE_STORE_LINK}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/archive_credential.in ${MELVANE_ARCHIVE_CREDENTIAL_FILE}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettingsValues.h.in
    ${MELVANE_SETTINGS_DIR}/BuildSettingsValues.h @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
unset(credential)
unset(MELVANE_CREDENTIAL_VALUE)
unset(MELVANE_STORE_LINK_VALUE)
