# Installing the desktop game.
#
#   cmake --install build --prefix P    P/BINDIR/melvane, P/DATADIR/melvane/ (the resource archive
#                                       and the package files), the desktop entry, the icons,
#                                       the AppStream metainfo, the manual page and the licences
#   scripts/package                     the same files as a Debian package (debian/), with the
#                                       program in /usr/games
#
# The folders are GNUInstallDirs' (CMAKE_INSTALL_BINDIR is bin by default, games for Debian;
# DATADIR is share). The program finds DATADIR/melvane from its own folder
# (host/desktop/GameFiles.cpp), so a prefix can be moved anywhere.
include(GNUInstallDirs)

get_directory_property(archive DIRECTORY host DEFINITION MELVANE_RESOURCE_ARCHIVE)
get_directory_property(package_files DIRECTORY host DEFINITION MELVANE_PACKAGE_FILES)
set(package_dir ${PROJECT_BINARY_DIR}/package)
set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(share ${CMAKE_INSTALL_DATADIR})
set(doc_dir ${share}/doc/melvane)

install(TARGETS melvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM package_files PREPEND ${package_dir}/)
install(FILES ${archive} ${package_files} DESTINATION ${share}/melvane)
install(FILES ${packaging}/org.vantrel.melvane.desktop DESTINATION ${share}/applications)
install(FILES ${packaging}/org.vantrel.melvane.metainfo.xml DESTINATION ${share}/metainfo)
install(FILES ${packaging}/melvane.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${MELVANE_CONTENT_DIR}/FRADM_0-LICENSE.txt
    DESTINATION ${doc_dir})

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
    install(FILES ${png} DESTINATION ${share}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(desktop_icons ALL DEPENDS ${icons})
install(FILES ${packaging}/melvane.svg DESTINATION ${share}/icons/hicolor/scalable/apps)
