#pragma once

#include <string>
#include <string_view>

namespace civora {

// Which downloads go to the user's browser. A framed site can start downloads in a loop without
// anyone touching it, and each would open the browser; only one the user asked for goes, by a
// click that led to its address, and one at a time.
class DownloadGate {
  public:
    // A navigation that a user's gesture started, or a redirect of one; the latest counts.
    void asked(std::string url) { asked_ = std::move(url); }

    // Whether the download of `url` goes to the browser: once for the address of the latest
    // gesture, unless another download is still being handed over. A download of that address
    // spends the gesture either way.
    bool admit(std::string_view url);

    // The download last admitted has been handed over (or could not be).
    void handed_over() { pending_ = false; }

  private:
    std::string asked_;
    bool pending_ = false;
};

}  // namespace civora
