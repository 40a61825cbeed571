#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace civora::linux_host {

// Accepts, on the given loopback hosts only, the certificate of the local publisher (the
// authorities' publishing kit serving demonstration sites on this machine), provided that the
// publisher's own certificate authority signed it. The kit keeps both in the user's data folder;
// when they are missing or do not match, nothing is trusted and the reason goes to stderr.
void trust_local_publisher(WebKitWebContext* context, const std::vector<std::string>& hosts);

}  // namespace civora::linux_host
