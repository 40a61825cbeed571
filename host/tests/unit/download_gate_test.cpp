#include "core/download_gate.hpp"

#include <gtest/gtest.h>

namespace civora {
namespace {

constexpr std::string_view kReport = "https://site.example/attachment/rapport.pdf";

TEST(DownloadGate, LetsThroughOnlyWhatAGestureAskedFor) {
    DownloadGate gate;
    // A page downloading on its own, again and again.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(gate.admit(kReport));
    gate.asked("https://site.example/page.html");
    EXPECT_FALSE(gate.admit(kReport));
    gate.asked(std::string(kReport));
    EXPECT_FALSE(gate.admit("https://site.example/attachment/other.pdf"));
    EXPECT_TRUE(gate.admit(kReport));
}

TEST(DownloadGate, HandsOverOneAtATimeAndOncePerGesture) {
    DownloadGate gate;
    gate.asked(std::string(kReport));
    EXPECT_TRUE(gate.admit(kReport));
    // The same address again without a new gesture, and with one while the first download is
    // still being handed over: that gesture is spent all the same.
    EXPECT_FALSE(gate.admit(kReport));
    gate.asked(std::string(kReport));
    EXPECT_FALSE(gate.admit(kReport));
    gate.handed_over();
    EXPECT_FALSE(gate.admit(kReport));
    gate.asked(std::string(kReport));
    EXPECT_TRUE(gate.admit(kReport));
    // An empty address is never taken as asked for.
    gate.asked("");
    EXPECT_FALSE(gate.admit(""));
}

}  // namespace
}  // namespace civora
