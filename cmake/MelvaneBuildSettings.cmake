# Build settings that must not live in the sources: the resource archive's credential and the
# store link of the publisher's other games. Their values go into files of the build folder
# only (never printed): a generated header for the game and a credential file for the packer.
set(MELVANE_ARCHIVE_CREDENTIAL_FILE "" CACHE FILEPATH
    "File holding the resource archive's credential (38 lowercase letters and digits), readable by its owner only (empty: the one kept in the build folder, else a random one)")
set(MELVANE_STORE_LINK "" CACHE STRING
    "Store link listing the publisher's other games (empty: the settings popup opens nothing)")
mark_as_advanced(MELVANE_ARCHIVE_CREDENTIAL_FILE MELVANE_STORE_LINK)

set(MELVANE_SETTINGS_DIR ${PROJECT_BINARY_DIR}/settings)
# The build folder's own copy, which the packer reads; never the file named by the setting.
set(MELVANE_BUILD_CREDENTIAL_FILE ${MELVANE_SETTINGS_DIR}/archive_credential)
file(MAKE_DIRECTORY ${MELVANE_SETTINGS_DIR})

# A credential given as a value (-DMELVANE_ARCHIVE_CREDENTIAL=...) is still taken, but taken out
# of the cache at once: CMakeCache.txt is readable by everyone who can read the build folder.
if(DEFINED CACHE{MELVANE_ARCHIVE_CREDENTIAL})
    set(given_credential "$CACHE{MELVANE_ARCHIVE_CREDENTIAL}")
    unset(MELVANE_ARCHIVE_CREDENTIAL CACHE)
endif()

if(MELVANE_ARCHIVE_CREDENTIAL_FILE AND given_credential)
    message(FATAL_ERROR "Give the archive credential once: MELVANE_ARCHIVE_CREDENTIAL_FILE or MELVANE_ARCHIVE_CREDENTIAL, not both")
elseif(MELVANE_ARCHIVE_CREDENTIAL_FILE)
    if(NOT EXISTS "${MELVANE_ARCHIVE_CREDENTIAL_FILE}" OR IS_DIRECTORY "${MELVANE_ARCHIVE_CREDENTIAL_FILE}")
        message(FATAL_ERROR "MELVANE_ARCHIVE_CREDENTIAL_FILE: no such file: ${MELVANE_ARCHIVE_CREDENTIAL_FILE}")
    endif()
    # Octal permissions; a credential that others can read is refused rather than used.
    execute_process(COMMAND stat -L -c %a "${MELVANE_ARCHIVE_CREDENTIAL_FILE}"
        OUTPUT_VARIABLE credential_mode OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE stat_failed)
    if(stat_failed OR NOT credential_mode MATCHES "^[0-7]*[0-7][0-3][0-3]$")
        message(FATAL_ERROR "MELVANE_ARCHIVE_CREDENTIAL_FILE ${MELVANE_ARCHIVE_CREDENTIAL_FILE} is readable by others (mode ${credential_mode}): make it readable by its owner only (chmod 600)")
    endif()
    file(READ "${MELVANE_ARCHIVE_CREDENTIAL_FILE}" credential)
    string(STRIP "${credential}" credential)
    # A new credential in the file configures again (and so repacks the archive).
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MELVANE_ARCHIVE_CREDENTIAL_FILE}")
elseif(given_credential)
    set(credential "${given_credential}")
    message(WARNING "MELVANE_ARCHIVE_CREDENTIAL was given as a value: it is used and kept in ${MELVANE_BUILD_CREDENTIAL_FILE} only, not in CMakeCache.txt, but it may still be in your shell's history. MELVANE_ARCHIVE_CREDENTIAL_FILE names a file instead.")
elseif(EXISTS ${MELVANE_BUILD_CREDENTIAL_FILE})
    # Keep the credential made at the first configure, or every archive would be repacked.
    file(READ ${MELVANE_BUILD_CREDENTIAL_FILE} credential)
    string(STRIP "${credential}" credential)
else()
    # 19 random bytes give 38 lowercase hex digits.
    file(READ /dev/urandom credential LIMIT 19 HEX)
    message(STATUS "Made a random archive credential for this build folder")
endif()
unset(given_credential)
if(NOT credential MATCHES "^[a-z0-9]+$")
    message(FATAL_ERROR "The archive credential must be 38 lowercase letters and digits")
endif()
string(LENGTH "${credential}" credential_length)
if(NOT credential_length EQUAL 38)
    message(FATAL_ERROR "The archive credential must be 38 lowercase letters and digits")
endif()
if(MELVANE_STORE_LINK MATCHES "[\n\r\"\\\\]")
    message(FATAL_ERROR "MELVANE_STORE_LINK must be a link on one line without quotes or backslashes")
endif()

set(MELVANE_CREDENTIAL_VALUE "${credential}")
set(MELVANE_STORE_LINK_VALUE "${MELVANE_STORE_LINK}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/archive_credential.in ${MELVANE_BUILD_CREDENTIAL_FILE}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettingsValues.h.in
    ${MELVANE_SETTINGS_DIR}/BuildSettingsValues.h @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
unset(credential)
unset(MELVANE_CREDENTIAL_VALUE)
unset(MELVANE_STORE_LINK_VALUE)
