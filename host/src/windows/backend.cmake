# The Windows backend: a Win32 window holding a WebView2 web view, cross-built with MinGW-w64.
# The WebView2 SDK comes from NuGet (scripts/windows-deps.sh): its headers, and the loader that
# ships beside the program and finds the runtime installed on the machine.
set(CIVORA_WEBVIEW2_SDK_DIR "" CACHE PATH "The WebView2 SDK's build/native folder")
if(NOT EXISTS "${CIVORA_WEBVIEW2_SDK_DIR}/include/WebView2.h")
  message(FATAL_ERROR "No WebView2 SDK in CIVORA_WEBVIEW2_SDK_DIR (${CIVORA_WEBVIEW2_SDK_DIR}): "
                      "run scripts/build-windows.sh")
endif()
set(CIVORA_WEBVIEW2_LOADER "${CIVORA_WEBVIEW2_SDK_DIR}/x64/WebView2Loader.dll")
# The loader finds the runtime itself.
set(CIVORA_WEB_RUNTIME_DIR "")

# The bridge's way to the host is kept as a plain JavaScript file and compiled in as a string.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/post_message.js)
file(READ ${CMAKE_CURRENT_LIST_DIR}/post_message.js CIVORA_POST_MESSAGE_JS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/post_message_source.cpp.in
               "${CMAKE_CURRENT_BINARY_DIR}/generated/post_message_source.cpp" @ONLY)

add_library(civora_windows STATIC
  "${CMAKE_CURRENT_BINARY_DIR}/generated/post_message_source.cpp"
  ${CMAKE_CURRENT_LIST_DIR}/app_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/background_work.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/desktop_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/navigation_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_menu_shortcut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toast_opening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toast_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toasts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview2_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webview_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_shell.cpp)
target_include_directories(civora_windows SYSTEM PUBLIC
  "${CIVORA_WEBVIEW2_SDK_DIR}/include" "${CMAKE_CURRENT_LIST_DIR}/compat")
# Windows 10's interfaces (per-monitor scaling); UTF-16 everywhere.
target_compile_definitions(civora_windows PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                           WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(civora_windows PUBLIC civora_core PRIVATE nlohmann_json::nlohmann_json
                      ole32 runtimeobject shell32 shlwapi user32 uuid)
target_compile_options(civora_windows PRIVATE ${CIVORA_WARNINGS})
add_library(civora_backend ALIAS civora_windows)
