/*
 * Checks how the program's path is written on the Exec line of the session's autostart entry, and
 * checks the entry's whole text.
 */
#include "linux/autostart_entry.hpp"

#include <gtest/gtest.h>

namespace civora::linux_host {
namespace {

TEST(AutostartEntry, WritesTheProgramSoThatTheDesktopRunsItAsItIs) {
    struct Case {
        std::string_view program;
        std::string_view written;
    };
    // A plain path is written bare, and a space or other special character quotes it. Inside
    // quotes, $, a double quote and a backtick each get two backslashes before them, and a
    // backslash becomes four. A percent sign is doubled, quoted or not. An apostrophe only quotes,
    // and a newline is written as backslash n.
    const Case cases[] = {
        {"/usr/bin/civora", "/usr/bin/civora"},
        {"/home/léa/Mes programmes/civora", R"("/home/léa/Mes programmes/civora")"},
        {"/opt/a$b/civora", R"("/opt/a\\$b/civora")"},
        {"/opt/\"guillemets\"/civora", R"("/opt/\\"guillemets\\"/civora")"},
        {"/opt/a\\b/civora", R"("/opt/a\\\\b/civora")"},
        {"/opt/`cmd`/civora", R"("/opt/\\`cmd\\`/civora")"},
        {"/opt/100%/civora", "/opt/100%%/civora"},
        {"/opt/%f dossier/civora", R"("/opt/%%f dossier/civora")"},
        {"/opt/l'appli/civora", R"("/opt/l'appli/civora")"},
        {"/opt/deux\nlignes/civora", R"("/opt/deux\nlignes/civora")"},
    };
    for (const Case& c : cases) EXPECT_EQ(exec_argument(c.program), c.written) << c.program;
}

TEST(AutostartEntry, TheSessionStartsTheProgramHidden) {
    // The path with a space is quoted and followed by --background.
    EXPECT_EQ(autostart_entry(release_config(), "/opt/Civora 1/civora"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Civora\n"
              "Comment=Reçoit les alertes de vos collectivités dès l'ouverture de la session\n"
              "Icon=fr.civora.desktop\n"
              "Exec=\"/opt/Civora 1/civora\" --background\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace civora::linux_host
