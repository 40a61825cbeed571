#pragma once

// The WebView2 SDK's interfaces, with the toolchain's warnings about that header kept out.
#include <objidl.h>
#include <windows.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#include <WebView2.h>
#pragma GCC diagnostic pop
