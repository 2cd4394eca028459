# Installation and the Debian package.
#
#   cmake --install build [--prefix /usr]      # or DESTDIR=<root> cmake --install build
#   scripts/package                             # build/zym_<version>_<arch>.deb
#
# ZymClient and gatherd go to bin (gatherd carries the reflective-memory
# bridge inside it); the files kept beside the program (report templates,
# icons, help documents) go to share/zym, where an installed program finds
# them (common/program.h: ShippedDir), while what a user writes lands in the
# user's own program folder. The desktop entry, the MIME types and the icons
# go where the desktop looks for them.
include(GNUInstallDirs)

set(ZYM_SHIPPED_DIR ${CMAKE_INSTALL_DATADIR}/zym)

install(TARGETS ZymClient gatherd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icons that the file-type registration names ("zymclient-<n>.png"), and
# the program's own icon.
set(zym_icon_dir ${PROJECT_BINARY_DIR}/icons)
set(zym_icons ${zym_icon_dir}/zymclient.png ${zym_icon_dir}/zymclient-1.png ${zym_icon_dir}/zymclient-2.png)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${zym_icons}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/make_icons.py ${zym_icon_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make_icons.py
  COMMENT "Drawing the program's icons")
add_custom_target(zym_icons ALL DEPENDS ${zym_icons})

install(FILES ${zym_icon_dir}/zymclient-1.png ${zym_icon_dir}/zymclient-2.png DESTINATION ${ZYM_SHIPPED_DIR})
set(zym_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48)
install(FILES ${zym_icon_dir}/zymclient.png DESTINATION ${zym_hicolor}/apps)
install(FILES ${zym_icon_dir}/zymclient-2.png DESTINATION ${zym_hicolor}/mimetypes
        RENAME application-x-zymanalyzer.datafile.png)
install(FILES ${zym_icon_dir}/zymclient-1.png DESTINATION ${zym_hicolor}/mimetypes
        RENAME application-x-zymanalyzer.analysisfile.png)
install(FILES ${zym_icon_dir}/zymclient-1.png DESTINATION ${zym_hicolor}/mimetypes
        RENAME application-x-zymanalyzer.digitalmeterfile.png)

# The sample report templates, when the build makes them.
if(TARGET zym_report_templates)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/report-templates/ DESTINATION ${ZYM_SHIPPED_DIR})
endif()
# Help documents ("zym_manual*.pdf" and the like) put into packaging/help.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/help/ DESTINATION ${ZYM_SHIPPED_DIR} OPTIONAL)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zym-client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zym-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME zym.xml)

# Everything the install rules copy, for scripts/package and the install test.
add_custom_target(zym_installed)
add_dependencies(zym_installed ZymClient gatherd zym_icons)
if(TARGET zym_report_templates)
  add_dependencies(zym_installed zym_report_templates)
endif()
if(TARGET test_install)
  add_dependencies(test_install zym_installed zym_run_sample)
  target_compile_definitions(test_install PRIVATE ZYM_BUILD_DIR="${PROJECT_BINARY_DIR}"
                             ZYM_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()

# ---- The Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zym)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zym developers <zym@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Process-data system for industrial plants")
set(CPACK_PACKAGE_DESCRIPTION
    "ZymClient shows recorded multi-signal data files as trends, computes derived signals, monitors live values and runs analyses and reports; gatherd gathers PLC data into shared-memory rings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared libraries the programs link (Qt 6, zlib, libpcap, libzip,
# pugixml, ...) are found by dpkg-shlibdeps; the rest is loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool buttons take the desktop's icons, with Breeze (SVG, drawn by Qt's
# SVG icon engine) where the desktop has none.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcap2-bin, breeze-icon-theme, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, fonts-liberation, shared-mime-info, desktop-file-utils")
set(ZYM_INSTALLED_GATHERD ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/gatherd)
configure_file(${PROJECT_SOURCE_DIR}/packaging/postinst.in ${PROJECT_BINARY_DIR}/packaging/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/postinst)
set(CPACK_STRIP_FILES ON)
include(CPack)
