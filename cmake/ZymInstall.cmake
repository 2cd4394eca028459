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

# The user's manual, in English and in simplified Chinese (Help > Manual
# takes the one of the interface language): installed with the
# documentation, and copied beside a client run from the build (its program
# folder, and the sample run folder).
set(ZYM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zym)
set(zym_manual ${PROJECT_SOURCE_DIR}/packaging/manual/zym_manual_English.html
               ${PROJECT_SOURCE_DIR}/packaging/manual/zym_manual.html)
install(FILES ${zym_manual} DESTINATION ${ZYM_DOC_DIR})
add_custom_target(zym_manual ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zym_manual} $<TARGET_FILE_DIR:ZymClient>/
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/run
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zym_manual} ${PROJECT_BINARY_DIR}/run/
  DEPENDS ${zym_manual}
  VERBATIM)
add_dependencies(ZymClient zym_manual)
if(TARGET test_program)
  add_dependencies(test_program zym_manual)
endif()

# Manual pages from the programs' own --help (synopsis, description,
# options, environment) and packaging/man/<program>.h2m (files, the service,
# see also).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(zym_man_pages)
  foreach(program ZymClient gatherd)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(section "the Zym desktop client")
    if(program STREQUAL "gatherd")
      set(section "the Zym I/O service")
    endif()
    set(sections ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --section=1 "--source=Zym ${PROJECT_VERSION}" --name=${section}
              --include=${sections} --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -n -9 -f ${page}
      DEPENDS ${program} ${sections}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND zym_man_pages ${page}.gz)
  endforeach()
  add_custom_target(zym_man_pages ALL DEPENDS ${zym_man_pages})
  install(FILES ${zym_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# gatherd as a system service: the unit (installed disabled), the copyright
# and the changelog of the package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/gatherd.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ZYM_DOC_DIR})
set(zym_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${zym_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -n -9 -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${zym_changelog}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(zym_changelog ALL DEPENDS ${zym_changelog})
install(FILES ${zym_changelog} DESTINATION ${ZYM_DOC_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zym-client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zym-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME zym.xml)

# Everything the install rules copy, for scripts/package and the install test.
add_custom_target(zym_installed)
add_dependencies(zym_installed ZymClient gatherd zym_icons zym_manual zym_changelog)
if(TARGET zym_man_pages)
  add_dependencies(zym_installed zym_man_pages)
endif()
if(TARGET zym_report_templates)
  add_dependencies(zym_installed zym_report_templates)
endif()
if(TARGET test_install)
  add_dependencies(test_install zym_installed zym_run_sample)
  target_compile_definitions(test_install PRIVATE ZYM_BUILD_DIR="${PROJECT_BINARY_DIR}"
                             ZYM_CMAKE_COMMAND="${CMAKE_COMMAND}"
                             ZYM_VERSION_TEXT="${PROJECT_VERSION}")
endif()

# ---- The Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zym)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(ZYM_PACKAGE_MAINTAINER "Zym developers <developers@zym.example>" CACHE STRING "The Maintainer field of the package")
set(CPACK_PACKAGE_CONTACT "${ZYM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZYM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Process-data system for industrial plants")
# CPack indents each line of the long description itself.
set(CPACK_PACKAGE_DESCRIPTION
    "ZymClient shows recorded multi-signal data files as trends, computes
derived signals, monitors live values and runs analyses and reports.
gatherd gathers PLC data into shared-memory rings; the package installs
it as a systemd service (disabled) that runs as the system user zym.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared libraries the programs link (Qt 6, zlib, libpcap, libzip,
# pugixml, ...) are found by dpkg-shlibdeps; the rest is loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool buttons take the desktop's icons, with Breeze (SVG, drawn by Qt's
# SVG icon engine) where the desktop has none; adduser makes the service's
# user. (init-system-helpers, which keeps the unit's state, is essential.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, adduser, breeze-icon-theme, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, fonts-liberation, shared-mime-info, desktop-file-utils, xdg-utils")
# The maintainer scripts: the service stopped before an upgrade or removal
# (preinst, prerm: the same lines), started again after an upgrade when it
# ran, its user, group, folders and unit state (postinst, postrm).
set(ZYM_INSTALLED_GATHERD ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/gatherd)
file(READ ${PROJECT_SOURCE_DIR}/packaging/stop-gatherd.sh ZYM_STOP_SERVICE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/stop-gatherd.sh)
string(CONFIGURE "${ZYM_STOP_SERVICE}" ZYM_STOP_SERVICE @ONLY)
set(zym_maintainer_scripts)
foreach(script preinst postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in ${PROJECT_BINARY_DIR}/packaging/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND zym_maintainer_scripts ${PROJECT_BINARY_DIR}/packaging/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zym_maintainer_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
