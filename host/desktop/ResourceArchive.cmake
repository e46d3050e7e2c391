# The encrypted resource archive of the desktop host, packed from the built content.
# Included by host/CMakeLists.txt after melvane_desktop is made.
set(MELVANE_RESOURCE_ARCHIVE ${PROJECT_BINARY_DIR}/resources.melvane)
# Written by cmake/MelvaneBuildSettings.cmake (included in another folder, so named again here).
set(MELVANE_BUILD_CREDENTIAL_FILE ${PROJECT_BINARY_DIR}/settings/archive_credential)

target_link_libraries(melvane_desktop ${MELVANE_SCOPE} PkgConfig::LIBZIP)
target_compile_definitions(melvane_desktop ${MELVANE_SCOPE}
    MELVANE_RESOURCE_ARCHIVE="${MELVANE_RESOURCE_ARCHIVE}")

# The packer lives beside the build tool; the tests build their archives with it too.
target_sources(melvane_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tools/ArchivePacker.cpp)
add_executable(melvane_pack_archive
    ${CMAKE_CURRENT_LIST_DIR}/tools/PackArchive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools/ArchivePacker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveManifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveSeal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp)
target_include_directories(melvane_pack_archive PRIVATE ${PROJECT_SOURCE_DIR})
# The packer writes the archive through the engine's atomic replace.
target_link_libraries(melvane_pack_archive PRIVATE PkgConfig::LIBZIP melvane_engine)

# Runs at every build; the packer itself skips the work when the content has not changed.
add_custom_target(resource_archive ALL
    COMMAND melvane_pack_archive ${MELVANE_CONTENT_DIR} ${MELVANE_RESOURCE_ARCHIVE}
            ${MELVANE_BUILD_CREDENTIAL_FILE}
    BYPRODUCTS ${MELVANE_RESOURCE_ARCHIVE}
    COMMENT "Packing the resource archive"
    VERBATIM)
if(TARGET content)
    add_dependencies(resource_archive content)
endif()

# SHA-256 of the manifest and its files, for the game and the packer alike.
target_link_libraries(melvane_desktop ${MELVANE_SCOPE} OpenSSL::Crypto)
target_link_libraries(melvane_pack_archive PRIVATE OpenSSL::Crypto)
