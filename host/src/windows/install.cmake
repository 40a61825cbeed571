# Lays the Windows program out as a Windows resident receives it: civora.exe, a graphical program
# with its icon, version and manifest, and WebView2Loader.dll beside it; `cmake --install` copies
# both into one folder, which build-windows.sh zips.
set(CIVORA_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(CIVORA_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/civora.manifest")
configure_file("${CMAKE_CURRENT_LIST_DIR}/resources.rc.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/resources.rc" @ONLY)
enable_language(RC)
add_library(civora_resources OBJECT "${CMAKE_CURRENT_BINARY_DIR}/generated/resources.rc")
set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/resources.rc" APPEND PROPERTY
             OBJECT_DEPENDS "${CIVORA_ICON}" "${CIVORA_MANIFEST}")

foreach(program IN ITEMS civora civora-release)
  if(TARGET ${program})
    # Without it a console window would open beside the program's own.
    set_target_properties(${program} PROPERTIES WIN32_EXECUTABLE ON)
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:civora_resources>)
  endif()
endforeach()
add_custom_command(TARGET civora POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${CIVORA_WEBVIEW2_LOADER}" "$<TARGET_FILE_DIR:civora>"
  VERBATIM)

install(TARGETS civora RUNTIME DESTINATION .)
install(FILES "${CIVORA_WEBVIEW2_LOADER}" DESTINATION .)
