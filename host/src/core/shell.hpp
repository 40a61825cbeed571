#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/file_table.hpp"

namespace civora {

// Everything a platform backend needs to show the page.
struct AppContext {
    const AppConfig& config;
    const FileTable& files;
    const FileTable& icons;  // PNG images of the program icon, one per size
    const CommandDispatcher& dispatcher;
    DesktopServices& services;
    std::string secret;          // this run's, for the bridge script (see bridge_script.hpp)
    bool log_requests;           // opt-in trace of served paths and refused commands on stderr
    std::span<char*> arguments;  // the program's command line, its name first
};

// The window or the web view could not be made; the message is the cause.
class StartupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One per platform: creates the window "main" with its web view, serves the stored files, carries
// the page's commands to the dispatcher, and runs the event loop until the program quits.
class Shell {
  public:
    virtual ~Shell() = default;
    // Throws StartupError before the loop starts; afterwards returns the exit status.
    virtual int run(const AppContext& context) = 0;
};

}  // namespace civora
