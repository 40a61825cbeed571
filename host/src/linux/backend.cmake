# The Linux backend: a GTK 3 window holding a WebKitGTK 4.1 web view, notifications through
# libnotify, addresses opened through GIO.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_get_variable(WEBKIT_LIBDIR webkit2gtk-4.1 libdir)

# WebKitGTK runs its page in helper programs installed beside its library; the host checks for them
# at start-up so that a broken installation is reported instead of aborting inside WebKit.
set(CIVORA_WEBKIT_HELPER_DIR "${WEBKIT_LIBDIR}/webkit2gtk-4.1" CACHE PATH
    "Folder holding WebKitWebProcess and WebKitNetworkProcess")
set(CIVORA_WEB_RUNTIME_DIR "${CIVORA_WEBKIT_HELPER_DIR}")

add_library(civora_linux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/automation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autostart_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_publisher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_opening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opened_notifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/painting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheme_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_memory.cpp)
target_link_libraries(civora_linux PUBLIC civora_core PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::LIBNOTIFY)
target_compile_options(civora_linux PRIVATE ${CIVORA_WARNINGS})
add_library(civora_backend ALIAS civora_linux)
