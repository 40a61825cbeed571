#pragma once

namespace civora::linux_host {

// Without a GPU the web view's GL is Mesa's software renderer: its process then compiles shaders
// at every clean start (about a second of CPU) and keeps LLVM mapped, for nothing that painting
// with the CPU does not do better. Chooses CPU painting there, unless the user chose otherwise.
// Must run before the web view starts its web process.
void paint_with_cpu_without_gpu();

}  // namespace civora::linux_host
