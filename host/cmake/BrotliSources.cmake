# Brotli built from its C sources (CIVORA_BROTLI_SOURCE_DIR, the `c` folder of its source tree)
# where no system package offers it for the target, as for Windows. Makes the same target as the
# system's package does on Linux, civora::brotli: the encoder, the decoder and their common part.
enable_language(C)
file(GLOB civora_brotli_sources CONFIGURE_DEPENDS
     "${CIVORA_BROTLI_SOURCE_DIR}/common/*.c"
     "${CIVORA_BROTLI_SOURCE_DIR}/dec/*.c"
     "${CIVORA_BROTLI_SOURCE_DIR}/enc/*.c")
if(NOT civora_brotli_sources)
  message(FATAL_ERROR "No Brotli sources in ${CIVORA_BROTLI_SOURCE_DIR}")
endif()
add_library(civora_brotli STATIC ${civora_brotli_sources})
target_include_directories(civora_brotli SYSTEM PUBLIC "${CIVORA_BROTLI_SOURCE_DIR}/include")
set_target_properties(civora_brotli PROPERTIES C_STANDARD 99)
add_library(civora::brotli ALIAS civora_brotli)
