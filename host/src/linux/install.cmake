# Installs the release program as a Linux desktop application (menu entry, bus service, icons,
# software centre metadata), with `cmake --install`, and packs the same tree into a Debian package
# with `cpack -G DEB`. The file names are the application identifier, as desktops expect.
include(GNUInstallDirs)

set(CIVORA_APP_ID "fr.civora.desktop")
set(CIVORA_RELEASE_DATE "2026-12-14")

install(TARGETS civora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/${CIVORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(packaging/${CIVORA_APP_ID}.metainfo.xml.in
               "${CMAKE_CURRENT_BINARY_DIR}/generated/${CIVORA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/generated/${CIVORA_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The menu entry starts the program through the session bus (it is D-Bus activatable), which
# needs the program's full path: known only at install time, where a prefix may still be given.
install(CODE "
  set(CIVORA_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/civora\")
  set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/${CIVORA_APP_ID}.service\")
  message(STATUS \"Installing: \${service}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/${CIVORA_APP_ID}.service.in\" \"\${service}\" @ONLY)
")

# Every size the program carries, each in the theme folder of its size.
function(civora_install_icon file folder)
  install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps
          RENAME ${CIVORA_APP_ID}.png)
endfunction()
foreach(size IN ITEMS 16 24 32 48 64 256)
  civora_install_icon(icons/window/icon-${size}.png ${size}x${size})
endforeach()
civora_install_icon(icons/128x128.png 128x128)
civora_install_icon(icons/128x128@2x.png 128x128@2)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME civora)
set(CPACK_PACKAGE_VENDOR Civora)
set(CPACK_PACKAGE_CONTACT "Civora <contact@civora.fr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Alertes et services de vos collectivités")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Alertes et services de vos collectivités
 Civora montre ce que les communes et les intercommunalités publient pour leurs
 habitants : les alertes en cours, reçues en notification, les démarches en
 ligne, les informations pratiques et le site de chaque collectivité.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://collectivites.civora.fr/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime libraries (GTK, WebKitGTK with its helper programs, libnotify, Brotli) become the
# package's dependencies, so that apt installs them with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Installs with DESTDIR under the final prefix, so that the bus service names /usr/bin/civora.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
