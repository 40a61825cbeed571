#include "linux/painting.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace civora::linux_host {

namespace {

// Mesa reaches a GPU through a DRM render node; with none it can only render in software.
bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool software_gl_forced() {
    const char* value = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    return value != nullptr && *value != '\0' && g_strcmp0(value, "0") != 0;
}

}  // namespace

void paint_with_cpu_without_gpu() {
    if (has_render_node() && !software_gl_forced()) return;
    // Not overwritten: a user's own setting, either way, wins.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

}  // namespace civora::linux_host
