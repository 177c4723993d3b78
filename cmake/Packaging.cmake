# Debian packages of the program ("rdx") and of the exchange server ("rdx-server").
#
#   cmake --build build --target rdx_program && (cd build && cpack -G DEB)
#
# makes build/rdx_<version>_<arch>.deb and build/rdx-server_<version>_<arch>.deb. Only
# the two components below are packaged; tests, benchmarks and developer tools have
# no install rules.

# Packaging takes what the build made: installing does not build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(RDX_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)

# --- rdx: the program folder in /opt/rdx, the launcher, the menu entry and the icon.
install(TARGETS rdx rdxctl rdx-restart RUNTIME DESTINATION opt/rdx COMPONENT program)
# The database scripts as dbgen assembles them; the marker DBINIT (a request for a
# new database) is never shipped.
install(DIRECTORY ${RDX_PROGRAM_DIR}/UPDATE DESTINATION opt/rdx COMPONENT program
  PATTERN DBINIT EXCLUDE)
# The templates, export-settings scripts and skeletons rdx_templates copies, from their source list (tests may leave other
# files in the build's TEMPLATES/).
file(GLOB RDX_PACKAGED_TEMPLATES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/templates/*.xls
  ${CMAKE_SOURCE_DIR}/templates/*.TXT ${CMAKE_SOURCE_DIR}/templates/*.XML)
install(FILES ${RDX_PACKAGED_TEMPLATES} DESTINATION opt/rdx/TEMPLATES COMPONENT program)
install(PROGRAMS ${RDX_DIST_DIR}/rdx-launcher.sh DESTINATION usr/bin RENAME rdx COMPONENT program)
install(FILES ${RDX_DIST_DIR}/rdx.desktop DESTINATION usr/share/applications COMPONENT program)
install(FILES ${RDX_DIST_DIR}/icons/rdx.svg DESTINATION usr/share/icons/hicolor/scalable/apps COMPONENT program)
install(FILES ${RDX_DIST_DIR}/icons/rdx-256.png DESTINATION usr/share/icons/hicolor/256x256/apps
  RENAME rdx.png COMPONENT program)

# --- rdx-server: the server beside the program's place, its systemd unit.
install(TARGETS rdx-server RUNTIME DESTINATION opt/rdx COMPONENT server)
install(FILES ${RDX_DIST_DIR}/rdx-server.service DESTINATION lib/systemd/system COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rdx)
set(CPACK_PACKAGE_VENDOR "RDX")
set(CPACK_PACKAGE_CONTACT "RDX developers <rdx@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# Libraries the executables link come from dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME rdx)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION misc)
# The first start says on the desktop that the demo database is being made.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "libnotify-bin")
# Loaded at run time, not linked: the embedded Firebird engine (a plug-in of the
# client library) with its configuration, Qt's platform plug-ins, Qt's Russian texts,
# fonts with Cyrillic glyphs.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
  "firebird3.0-server-core (>= 3.0), libfbclient2 (>= 3.0), firebird3.0-common (>= 3.0), qt6-qpa-plugins, qt6-translations-l10n, fonts-dejavu-core, fontconfig")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "RDX: бюджетная отчетность учреждений
Программа заполнения, проверки, приема, свода и экспорта бюджетной отчетности
учреждений и их вышестоящих органов. Устанавливается в /opt/rdx; запускается из
меню или командой rdx, данные пользователя хранятся в ~/.local/share/rdx.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME rdx-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${RDX_DIST_DIR}/deb/rdx-server/postinst ${RDX_DIST_DIR}/deb/rdx-server/prerm ${RDX_DIST_DIR}/deb/rdx-server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "RDX: сервер обмена и обновлений
Хранит архивы обмена, которые учреждения передают вышестоящим органам, и
обновления программы RDX. Служба systemd rdx-server, хранилище /srv/rdx-exchange.")

include(CPack)
