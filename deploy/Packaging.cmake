# Installation rules and the Debian package (cpack -G DEB); docs/packaging.md describes the layout.
# The programs and vux_dll.so go into one program folder (their run path is $ORIGIN), the commands
# onto the PATH, and the lab's files into a data folder that the first start makes from templates.

set(QUARNEL_PKG_LIBDIR lib/quarnel)
set(QUARNEL_PKG_BUILD ${CMAKE_BINARY_DIR}/package)
set(QUARNEL_DEPLOY ${PROJECT_SOURCE_DIR}/deploy)
file(MAKE_DIRECTORY ${QUARNEL_PKG_BUILD}/bin ${QUARNEL_PKG_BUILD}/man)

# No build folder in any shipped binary's run path (quarnel's own $ORIGIN is set in app/); relocations
# read-only once loaded.
set_target_properties(drvprobe vuxsim vux_dll PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
foreach(shipped quarnel drvprobe vuxsim vux_dll)
  target_link_options(${shipped} PRIVATE -Wl,-z,relro -Wl,-z,now)
endforeach()

install(TARGETS quarnel drvprobe vuxsim RUNTIME DESTINATION ${QUARNEL_PKG_LIBDIR})
install(TARGETS vux_dll LIBRARY DESTINATION ${QUARNEL_PKG_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A stripped installation (the package's) also drops the compiler's notes, as Debian's own strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(f quarnel drvprobe vuxsim vux_dll.so)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUARNEL_PKG_LIBDIR}/\${f}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"objcopy failed on \${f}\")
      endif()
    endforeach()
  endif()")
install(PROGRAMS ${QUARNEL_DEPLOY}/bin/quarnel-launch DESTINATION ${QUARNEL_PKG_LIBDIR})
install(PROGRAMS ${QUARNEL_DEPLOY}/bin/quarnel-import-folder DESTINATION sbin)
# quarnel and drvprobe start through the launcher (the data folder); vuxsim needs none.
file(CREATE_LINK ../${QUARNEL_PKG_LIBDIR}/quarnel-launch ${QUARNEL_PKG_BUILD}/bin/quarnel SYMBOLIC)
file(CREATE_LINK ../${QUARNEL_PKG_LIBDIR}/quarnel-launch ${QUARNEL_PKG_BUILD}/bin/drvprobe SYMBOLIC)
file(CREATE_LINK ../${QUARNEL_PKG_LIBDIR}/vuxsim ${QUARNEL_PKG_BUILD}/bin/vuxsim SYMBOLIC)
install(FILES ${QUARNEL_PKG_BUILD}/bin/quarnel ${QUARNEL_PKG_BUILD}/bin/drvprobe ${QUARNEL_PKG_BUILD}/bin/vuxsim
  DESTINATION bin)

# The templates of the data folder, made fresh by the build's own tools (the runtime folder of the
# build may hold a developer's tests). bak/ and Export/ are made by the launcher.
set(QUARNEL_TEMPLATE_DIR ${QUARNEL_PKG_BUILD}/template)
add_custom_command(OUTPUT ${QUARNEL_PKG_BUILD}/template.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUARNEL_TEMPLATE_DIR}
  COMMAND quarnel_mkruntime ${QUARNEL_TEMPLATE_DIR} ${PROJECT_SOURCE_DIR}/app/sha.js
  COMMAND ${SQLITE3_EXECUTABLE} -bail ${QUARNEL_TEMPLATE_DIR}/ExpResult.mdb
          ".read ${PROJECT_SOURCE_DIR}/driver/recording/ExpResult.sql"
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUARNEL_TEMPLATE_DIR}/bak ${QUARNEL_TEMPLATE_DIR}/Export
  COMMAND ${CMAKE_COMMAND} -E touch ${QUARNEL_PKG_BUILD}/template.stamp
  DEPENDS quarnel_mkruntime ${PROJECT_SOURCE_DIR}/app/sha.js ${PROJECT_SOURCE_DIR}/driver/recording/ExpResult.sql
  COMMENT "Making the templates of the data folder"
  VERBATIM)
install(DIRECTORY ${QUARNEL_TEMPLATE_DIR}/ DESTINATION share/quarnel/template)

# Manual pages, compressed as Debian keeps them.
set(QUARNEL_PKG_OUTPUTS ${QUARNEL_PKG_BUILD}/template.stamp)
foreach(page quarnel.1 drvprobe.1 vuxsim.1 quarnel-import-folder.8)
  set(out ${QUARNEL_PKG_BUILD}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${QUARNEL_DEPLOY}/man/${page} ${out}
    DEPENDS ${QUARNEL_DEPLOY}/man/${page}
    VERBATIM)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${out} DESTINATION share/man/man${section})
  list(APPEND QUARNEL_PKG_OUTPUTS ${out})
endforeach()

# The operator's guide: the text, its pictures, and one HTML page for the desktop entry's action.
set(QUARNEL_GUIDE_HTML ${QUARNEL_PKG_BUILD}/operator-guide.zh.html)
# Debian's python3, which python3-markdown serves (a python3 earlier on the PATH may lack it).
find_program(QUARNEL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUARNEL_PYTHON3 NAMES python3)
set(QUARNEL_NO_MARKDOWN 1)
if(QUARNEL_PYTHON3)
  execute_process(COMMAND ${QUARNEL_PYTHON3} -c "import markdown" RESULT_VARIABLE QUARNEL_NO_MARKDOWN
    OUTPUT_QUIET ERROR_QUIET)
endif()
if(QUARNEL_NO_MARKDOWN EQUAL 0)
  add_custom_command(OUTPUT ${QUARNEL_GUIDE_HTML}
    COMMAND ${QUARNEL_PYTHON3} ${QUARNEL_DEPLOY}/guide-html.py ${PROJECT_SOURCE_DIR}/docs/operator-guide.zh.md
            ${QUARNEL_GUIDE_HTML}
    DEPENDS ${QUARNEL_DEPLOY}/guide-html.py ${PROJECT_SOURCE_DIR}/docs/operator-guide.zh.md
    VERBATIM)
  list(APPEND QUARNEL_PKG_OUTPUTS ${QUARNEL_GUIDE_HTML})
  install(FILES ${QUARNEL_GUIDE_HTML} DESTINATION share/quarnel/guide)
else()
  install(CODE "message(FATAL_ERROR \"the operator's guide needs python3-markdown (scripts/deps.sh installs it)\")")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/operator-guide.zh.md DESTINATION share/quarnel/guide)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/operator-guide/ DESTINATION share/quarnel/guide/operator-guide)

# The changelog of the package; cpack writes it again with the package's version.
set(CPACK_QUARNEL_CHANGELOG_IN ${QUARNEL_DEPLOY}/debian/changelog.in)
set(CPACK_QUARNEL_CHANGELOG ${QUARNEL_PKG_BUILD}/changelog.gz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quarnel maintainers <maintainers@quarnel.example>")
add_custom_command(OUTPUT ${CPACK_QUARNEL_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DCPACK_PACKAGE_VERSION=${PROJECT_VERSION}
          "-DCPACK_DEBIAN_PACKAGE_MAINTAINER=${CPACK_DEBIAN_PACKAGE_MAINTAINER}"
          -DCPACK_QUARNEL_CHANGELOG_IN=${CPACK_QUARNEL_CHANGELOG_IN}
          -DCPACK_QUARNEL_CHANGELOG=${CPACK_QUARNEL_CHANGELOG}
          -P ${QUARNEL_DEPLOY}/debian/CPackVersion.cmake
  DEPENDS ${CPACK_QUARNEL_CHANGELOG_IN} ${QUARNEL_DEPLOY}/debian/CPackVersion.cmake
  VERBATIM)
list(APPEND QUARNEL_PKG_OUTPUTS ${CPACK_QUARNEL_CHANGELOG})
add_custom_target(quarnel_package_files ALL DEPENDS ${QUARNEL_PKG_OUTPUTS})
install(FILES ${CPACK_QUARNEL_CHANGELOG} ${QUARNEL_DEPLOY}/debian/copyright DESTINATION share/doc/quarnel)

# The desktop, the system's jobs, the devices.
install(FILES ${QUARNEL_DEPLOY}/desktop/quarnel.desktop DESTINATION share/applications)
install(FILES ${QUARNEL_DEPLOY}/desktop/quarnel.metainfo.xml DESTINATION share/metainfo)
install(FILES ${QUARNEL_DEPLOY}/icons/quarnel.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${QUARNEL_DEPLOY}/icons/quarnel-48.png DESTINATION share/icons/hicolor/48x48/apps RENAME quarnel.png)
install(FILES ${QUARNEL_DEPLOY}/icons/quarnel-256.png DESTINATION share/icons/hicolor/256x256/apps
  RENAME quarnel.png)
install(FILES ${QUARNEL_DEPLOY}/systemd/quarnel-backup.service ${QUARNEL_DEPLOY}/systemd/quarnel-backup.timer
  ${QUARNEL_DEPLOY}/systemd/quarnel-verify.service ${QUARNEL_DEPLOY}/systemd/quarnel-verify.timer
  DESTINATION /lib/systemd/system)
install(FILES ${QUARNEL_DEPLOY}/udev/60-quarnel.rules DESTINATION /lib/udev/rules.d)
install(FILES ${QUARNEL_DEPLOY}/debian/default DESTINATION /etc/default RENAME quarnel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "quarnel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${QUARNEL_PKG_BUILD})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acquisition and records of a materials testing laboratory")
set(CPACK_PACKAGE_DESCRIPTION "The operator's program of a construction-materials testing laboratory:
concrete specimens crushed on a compression press and steel bars pulled on a
universal testing machine are acquired live from the machines' controllers
(serial line, TCP or USB), the break and the yield point are detected, and
every result and force curve is kept in the test database, with backup,
export, cleanup and a check of the stored digests.
.
The package holds the program quarnel (自动采集系统), the driver library
vux_dll.so, the commissioning console drvprobe and the controller simulator
vuxsim. The lab's files live in /var/lib/quarnel; the nightly backup and the
weekly check run as systemd timers.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QUARNEL_RUNTIME_DIR})
# What no binary names: the database and window plugins of Qt, fonts for the Chinese windows, the
# tools of the maintainer scripts. The server engine is for labs that share one database.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, fonts-noto-cjk | fonts-wqy-zenhei | fonts-arphic-uming, passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql, postgresql-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QUARNEL_DEPLOY}/debian/postinst ${QUARNEL_DEPLOY}/debian/prerm
  ${QUARNEL_DEPLOY}/debian/postrm ${QUARNEL_DEPLOY}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PROJECT_CONFIG_FILE ${QUARNEL_DEPLOY}/debian/CPackVersion.cmake)
include(CPack)
