# Installation in the usual places (cmake --install, or the Debian package made by cpack):
# programs in bin, the suite's own libraries in lib/varnek (found through the RPATH and by the
# host), the daemon's settings in /etc/varnek, its systemd unit, templates and docs in share.
# The default prefix is /usr, where a package puts it; -DCMAKE_INSTALL_PREFIX=... changes it
# (the settings then go to <prefix>/etc/varnek).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()
include(GNUInstallDirs)
set(VARNEK_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(VARNEK_CONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/varnek)
set(VARNEK_DOCDIR ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/varnek)

foreach(t varnek varnek-interfaz vnmtupexd vnerpd)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(t rtl db remote report varnekhost CNmTupex vnmtupexsrv)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION lib/varnek)
  endif()
endforeach()
# Data files the programs read at run time (report templates), listed by their folders.
get_property(data GLOBAL PROPERTY VARNEK_DATA_FILES)
if(data)
  install(FILES ${data} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnek)
endif()

configure_file(packaging/vnmtupexd.service.in ${CMAKE_BINARY_DIR}/packaging/vnmtupexd.service @ONLY)
configure_file(packaging/debian/conffiles.in ${CMAKE_BINARY_DIR}/packaging/conffiles @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vnmtupexd.service DESTINATION lib/systemd/system)
install(FILES packaging/vnmtupexd.ini DESTINATION ${VARNEK_CONFDIR})
install(FILES packaging/vnmtupexd.ini packaging/sesion.ini DESTINATION ${VARNEK_DOCDIR}/examples)
# The ERP service: its unit and settings, installed stopped (it runs on the ERP's computer).
configure_file(packaging/vnerpd.service.in ${CMAKE_BINARY_DIR}/packaging/vnerpd.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vnerpd.service DESTINATION lib/systemd/system)
install(FILES packaging/vnerpd.ini DESTINATION ${VARNEK_CONFDIR})
file(GLOB guides ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES README.md ${guides} DESTINATION ${VARNEK_DOCDIR})
# The package's copyright and change log beside the guides (the change log compressed).
install(FILES packaging/copyright DESTINATION ${VARNEK_DOCDIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${CMAKE_BINARY_DIR}/packaging/changelog.gz'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${VARNEK_DOCDIR})
# The manual pages, compressed as Debian keeps them.
set(man_pages)
foreach(page varnek.1 varnek-interfaz.1 vnmtupexd.8)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(out ${CMAKE_BINARY_DIR}/packaging/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
    COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/packaging/man/${page}' > '${out}'"
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${page} VERBATIM)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND man_pages ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
# The user guide's pictures, beside it as its links expect.
file(GLOB guide_pictures ${CMAKE_SOURCE_DIR}/docs/guia/*.png)
install(FILES ${guide_pictures} DESTINATION ${VARNEK_DOCDIR}/guia)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnek")
set(CPACK_PACKAGE_CONTACT "Equipo de desarrollo de Varnek <desarrollo@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Interfaz de nómina hacia el ERP Siesa, con su servidor de aplicaciones")
set(CPACK_PACKAGE_DESCRIPTION "El módulo que envía a Siesa los terceros y los movimientos
contables de la nómina: la pantalla de interfaz en el anfitrión varnek,
el envío sin pantalla varnek-interfaz y el servidor de aplicaciones
vnmtupexd (SQLite o PostgreSQL, sobre HTTPS), con su unidad de systemd.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Loaded by Qt at run time, so the library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm ${CMAKE_BINARY_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
