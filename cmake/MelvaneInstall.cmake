# Installing the desktop game and packing it for Debian.
#
#   cmake --install build --prefix P    P/bin/melvane, P/share/melvane/ (the resource archive and
#                                       the package files), the desktop entry and icons, and
#                                       the font's licence in P/share/doc/melvane/
#   cd build && cpack                   the same files as a .deb for /usr
#
# The folders are fixed, not GNUInstallDirs settings: the program finds its files as
# ../share/melvane from its own location (host/desktop/GameFiles.cpp), so bin/ and share/ must
# stay siblings whatever the prefix.
if(NOT TARGET melvane)
    return()
endif()

get_directory_property(archive DIRECTORY host DEFINITION MELVANE_RESOURCE_ARCHIVE)
get_directory_property(package_files DIRECTORY host DEFINITION MELVANE_PACKAGE_FILES)
set(package_dir ${PROJECT_BINARY_DIR}/package)
set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS melvane RUNTIME DESTINATION bin)
list(TRANSFORM package_files PREPEND ${package_dir}/)
install(FILES ${archive} ${package_files} DESTINATION share/melvane)
install(FILES ${packaging}/melvane.desktop DESTINATION share/applications)
install(FILES ${MELVANE_CONTENT_DIR}/FRADM_0-LICENSE.txt DESTINATION share/doc/melvane)

# Icons: the drawing as it is, and PNGs at the usual theme sizes for desktops that want them.
set(MELVANE_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_dir ${PROJECT_BINARY_DIR}/icons)
set(icons)
foreach(size ${MELVANE_ICON_SIZES})
    set(png ${icon_dir}/${size}x${size}/melvane.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}/${size}x${size}
        COMMAND ${MELVANE_RSVG} -w ${size} -h ${size} ${packaging}/melvane.svg -o ${png}
        DEPENDS ${packaging}/melvane.svg
        COMMENT "icon ${size}x${size}"
        VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(desktop_icons ALL DEPENDS ${icons})
install(FILES ${packaging}/melvane.svg DESTINATION share/icons/hicolor/scalable/apps)

# The Debian package: the install above under /usr, its library dependencies worked out by
# dpkg-shlibdeps from the program itself.
set(MELVANE_PACKAGE_MAINTAINER "Melvane team <melvane@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME melvane)
set(CPACK_PACKAGE_VENDOR "Melvane team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Idle merge game about a bee hive")
set(CPACK_PACKAGE_DESCRIPTION "Bees of levels 1 to 30 sit on a board of twelve slots; two bees \
of one level merge into a bee of the next. Bees sent flying make honey, jars are sold for coins, \
and coins buy more bees. Everything is saved as it happens.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MELVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
