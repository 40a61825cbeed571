// The program's window under Wine, in a private X display: its size in logical pixels, its
// minimum, the size it remembers from one run to the next, and the tasks it runs on its thread.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "windows/app_window.hpp"
#include "windows/single_instance.hpp"

namespace civora::windows_host {
namespace {

struct WindowTest : ::testing::Test {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("civora-window-" + std::to_string(GetCurrentProcessId()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path size_file = folder / "window";

    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void save(const std::string& text) const { std::ofstream(size_file, std::ios::binary) << text; }
    std::string saved() const {
        std::ifstream file(size_file, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static SIZE client_size(const AppWindow& window) {
        RECT client{};
        GetClientRect(window.handle(), &client);
        return {client.right, client.bottom};
    }
    // The client size a new window opens at, closed again at once.
    SIZE opened_size() const {
        AppWindow window(release_config(), size_file);
        const SIZE size = client_size(window);
        close(window);
        return size;
    }
    // Closes the window as its close button does, and runs the loop until it is gone.
    static int close(AppWindow& window) {
        PostMessageW(window.handle(), WM_CLOSE, 0, 0);
        return window.run_loop();
    }
};

TEST_F(WindowTest, OpensAt960By720AndGoesNoSmallerThan360By520) {
    ASSERT_EQ(GetDpiForSystem(), 96U);  // logical pixels are physical ones at this scale
    AppWindow window(release_config(), size_file);
    const SIZE opened = client_size(window);
    EXPECT_EQ(opened.cx, 960);
    EXPECT_EQ(opened.cy, 720);

    SetWindowPos(window.handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    const SIZE least = client_size(window);
    EXPECT_EQ(least.cx, 360);
    EXPECT_EQ(least.cy, 520);
    EXPECT_EQ(close(window), 0);
}

TEST_F(WindowTest, OpensAtTheSizeItHadWhenLastClosed) {
    {
        AppWindow window(release_config(), size_file);
        RECT outer{0, 0, 1100, 640};
        AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, 96);
        SetWindowPos(window.handle(), nullptr, 0, 0, outer.right - outer.left,
                     outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
        close(window);
    }
    EXPECT_EQ(saved(), "width=1100\nheight=640\nmaximized=false\n");
    const SIZE opened = opened_size();
    EXPECT_EQ(opened.cx, 1100);
    EXPECT_EQ(opened.cy, 640);
}

TEST_F(WindowTest, ReadsASizeSavedWithWindowsLineEnds) {
    save("width=1000\r\nheight=700\r\nmaximized=false\r\n");
    const SIZE opened = opened_size();
    EXPECT_EQ(opened.cx, 1000);
    EXPECT_EQ(opened.cy, 700);
}

TEST_F(WindowTest, RunsTasksPostedFromOtherThreadsOnItsOwnInOrder) {
    AppWindow window(release_config(), size_file);
    const DWORD window_thread = GetCurrentThreadId();
    std::string ran;
    std::vector<DWORD> threads;
    std::thread([&] {
        for (const char* step : {"a", "b"}) {
            window.post([&, step] {
                ran += step;
                threads.push_back(GetCurrentThreadId());
            });
        }
        window.post([&] { PostMessageW(window.handle(), WM_CLOSE, 0, 0); });
    }).join();
    window.run_loop();
    EXPECT_EQ(ran, "ab");
    EXPECT_EQ(threads, (std::vector<DWORD>{window_thread, window_thread}));
}

TEST_F(WindowTest, ASecondCopyShowsTheFirstsWindowInsteadOfItsOwn) {
    const std::wstring lock = L"fr.civora.test-" + std::to_wstring(GetCurrentProcessId());
    const SingleInstance first(lock);
    EXPECT_TRUE(first.first());
    // Telling that the runtime is missing, the first copy has no window to show.
    EXPECT_FALSE(SingleInstance::show_running_copy(kWindowClass));

    AppWindow window(release_config(), size_file);
    ShowWindow(window.handle(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window.handle()));
    const SingleInstance second(lock);
    EXPECT_FALSE(second.first());
    EXPECT_TRUE(SingleInstance::show_running_copy(kWindowClass));
    EXPECT_FALSE(IsIconic(window.handle()));
    close(window);
}

}  // namespace
}  // namespace civora::windows_host
