/*
 * Writes the freedesktop autostart entry for the program. The Exec line holds the program path,
 * run through exec_argument, followed by the background option. exec_argument first quotes by the
 * Exec rules, then escapes the result as any text of the file.
 */
#include "linux/autostart_entry.hpp"

#include "core/background_choice.hpp"

namespace civora::linux_host {

namespace {

// These are the Exec key's reserved characters; any one of them forces double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::string exec_argument(std::string_view argument) {
    std::string quoted;
    // An empty argument is written as "" so that it is kept rather than dropped.
    if (argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos) {
        quoted += '"';
        for (char c : argument) {
            // Within quotes, these four characters take a backslash. Then "a$b" becomes "a\$b"
            // here, and its backslash is doubled by the second pass.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    // Then as any text of the file: its escapes, and "%" doubled so that no field code is read.
    std::string written;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                written += "\\\\";
                break;
            case '\n':
                written += "\\n";
                break;
            case '\t':
                written += "\\t";
                break;
            case '\r':
                written += "\\r";
                break;
            case '%':
                // A literal "%" would otherwise start a field code such as "%f".
                written += "%%";
                break;
            default:
                written += c;
        }
    }
    return written;
}

std::string autostart_entry(const AppConfig& config, std::string_view program) {
    const std::string name(config.product_name);
    // Only the program path goes through exec_argument; the option is appended as plain text.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Comment=Reçoit les alertes de vos collectivités dès l'ouverture de la session\n"
           "Icon=" +
           std::string(config.identifier) +
           "\n"
           "Exec=" +
           exec_argument(program) + " --" + std::string(kBackgroundOption) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace civora::linux_host
