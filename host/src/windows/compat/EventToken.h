// WebView2.h names the header as the Windows SDK spells it; MinGW-w64 ships it in lower case, and
// its file system here tells the two apart.
#pragma once
#include <eventtoken.h>
