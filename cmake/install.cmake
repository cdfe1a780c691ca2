# Installing and packaging: `make install` (cmake --install, PREFIX and DESTDIR honoured) and
# `make package` (a Debian package through CPack). Everything installed is made from one source:
# the version from the project line, the icon sizes from the icon data in src/window/ (by
# tools/orvex-icon at build time), the manual pages from doc/*.1.in, the AppStream metadata and the
# Debian changelog from their templates.
include(GNUInstallDirs)

set(orvex_programs orvex orvex-snap orvex-sample orvex-cube orvex-tiles)
install(TARGETS ${orvex_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# One manual page per program, with the version filled in, installed compressed as Debian wants
# them (man reads them either way).
set(orvex_man_files "")
foreach(program ${orvex_programs})
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9 -n -c ${page} > ${page}.gz
                     DEPENDS ${page}
                     COMMENT "Manual page ${program}.1.gz")
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND orvex_man_files ${page}.gz)
endforeach()
add_custom_target(orvex_man_pages ALL DEPENDS ${orvex_man_files})

# The menu entry and its icon in the sizes of the hicolor theme, and the AppStream metadata that lists
# the viewer in software centres (its id is the desktop entry's).
install(FILES ${PROJECT_SOURCE_DIR}/doc/org.orvex.Orvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(ORVEX_VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/doc/org.orvex.Orvex.metainfo.xml ${PROJECT_BINARY_DIR}/org.orvex.Orvex.metainfo.xml
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/org.orvex.Orvex.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(ORVEX_ICON_SIZES 16 32 48)
set(orvex_icons "")
foreach(size ${ORVEX_ICON_SIZES})
  set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/orvex.png)
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
                     COMMAND orvex-icon ${size} ${icon}
                     DEPENDS orvex-icon
                     COMMENT "Icon ${size}x${size}")
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND orvex_icons ${icon})
endforeach()
add_custom_target(orvex_icons ALL DEPENDS ${orvex_icons})

# The README and the pages it links to, in doc/ beside it as in the tree.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB orvex_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${orvex_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

# The package's version: the program's with a Debian revision, so that the package is not native.
set(ORVEX_DEBIAN_REVISION 1)
set(ORVEX_DEBIAN_VERSION ${PROJECT_VERSION}-${ORVEX_DEBIAN_REVISION})
# What Debian wants in every package's documents: the licence in the machine-readable copyright format,
# the package's changelog compressed as its manual pages are, and the one lintian override it needs.
configure_file(${PROJECT_SOURCE_DIR}/doc/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                   COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                           > ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian
                   COMMENT "changelog.Debian.gz")
add_custom_target(orvex_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME orvex)

# The Debian package: installed under /usr, dependencies from the programs' libraries
# (dpkg-shlibdeps). SDL opens EGL and GL only on Wayland, at run time, so those are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVEX_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "Orvex maintainers <maintainers@orvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for cube-map panoramas")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Orvex shows a panorama of six cube faces in a window that you turn with\n"
       "the mouse and the keys. A software renderer follows one ray per pixel into\n"
       "the cube, in the display's own pixel format: no graphics card is needed.\n"
       "Equirectangular panorama photos (JPEG, PNG) open directly.\n"
       "The package also holds orvex-snap, which renders one view to a picture\n"
       "file, orvex-cube, which cuts an equirectangular panorama into cube faces,\n"
       "and orvex-sample, which writes a sample panorama.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl1, libgles2, libgl1-mesa-dri")
include(CPack)
