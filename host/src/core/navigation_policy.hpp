#pragma once

#include <string>
#include <string_view>

#include "core/download_gate.hpp"

namespace civora {

// What becomes of an address the web view is about to load.
enum class Outcome {
    load,          // the web view goes on as it would
    open_outside,  // stopped in the window; the desktop's handler for its scheme opens it
    stop,          // stopped in the window; nothing opens
};

struct NavigationDecision {
    Outcome outcome;
    // What the opt-in request trace says before the address; empty for nothing.
    std::string_view trace;

    bool operator==(const NavigationDecision&) const = default;
};

// Keeps the window on the app's origin: a framed site may try to take over the top frame, which
// would hand it the window. Such addresses, new windows asked for by a click, and downloads the
// user asked for go to the user's browser instead; e-mail and telephone addresses that a click
// leads to, in any frame, go to the desktop's mail or telephone application. Only web, e-mail and
// telephone addresses ever open outside. The backend tells what its web view is about to do and
// follows the decision; calls come from one thread.
class NavigationPolicy {
  public:
    explicit NavigationPolicy(std::string app_origin) : app_origin_(std::move(app_origin)) {}

    // A frame asks for a new window; the host opens none.
    NavigationDecision new_window(std::string_view url, bool user_gesture) const;

    // A navigation in some frame; the web view need not tell which.
    NavigationDecision navigation(std::string_view url, bool user_gesture);

    // The response that would replace the top frame's document.
    NavigationDecision top_frame_response(std::string_view url) const;

    // A load of the top frame failed; `stopped_by_host` when the host's own decision or a cancel
    // ended it. `load` leaves the web view to show its error page.
    NavigationDecision top_frame_failed(std::string_view url, bool stopped_by_host) const;

    // A frame started a download; the web view writes nothing whatever the decision. One that
    // opens outside must be followed by download_handed_over() once the desktop has it.
    NavigationDecision download(std::string_view url);
    void download_handed_over() { downloads_.handed_over(); }

  private:
    bool leaves_app(std::string_view url) const;
    NavigationDecision refuse_top_frame(std::string_view url) const;

    std::string app_origin_;
    DownloadGate downloads_;
};

}  // namespace civora
