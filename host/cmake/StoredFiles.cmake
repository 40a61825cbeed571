# civora_stored_files(<target> <function name> <folder>)
# Makes a static library whose one function returns the files of <folder>, each compressed with
# Brotli at build time. The file list is globbed again at every build, since the front-end build
# names its files after their content.
function(civora_stored_files target function_name folder)
  if(NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "${folder} does not exist: build the page first (npm run build)")
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.cpp")
  add_custom_command(
    OUTPUT "${out}" "${out}.stats"
    COMMAND civora-pack "${folder}" "${function_name}" "${out}"
    DEPENDS civora-pack ${inputs}
    COMMENT "Compressing ${folder} into ${target}"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_link_libraries(${target} PUBLIC civora_core)
endfunction()
