/*
 * Lets one download that a gesture asked for through at a time, and each gesture is spent by the
 * first download of its address.
 */
#include "core/download_gate.hpp"

namespace civora {

bool DownloadGate::admit(std::string_view url) {
    if (asked_.empty() || url != asked_) return false;
    asked_.clear();
    if (pending_) return false;
    pending_ = true;
    return true;
}

}  // namespace civora
