// Running a program on Windows: its arguments arrive whole, its exit status, a timeout, and the temporary folder.
#include "platform/ChildProcess.h"
#include "platform/SysUtils.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WideStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <shellapi.h>
#include <windows.h>

namespace ringtide {
namespace {

// What the system's own parser makes of the command line is what was given.
TEST(ChildProcess, TheCommandLineSplitsBackIntoTheArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"scaler.exe", "plain", "two words", ""},
        {"scaler.exe", "it's \"quoted\"", "\"", "\\\"", "a\\b", "a\\b\\", "a b\\", "a\\\\\"b", "tab\there"},
        {"C:\\Program Files\\Scaler\\scale.exe", "C:\\Temp\\ringtide-judge.1\\in.png", "--to=C:\\x y\\out.png"},
        {"scaler.exe", "%PATH%", "^&|<>", "Grüße ünd 𝄞"},
    };
    for (const auto& arguments : cases) {
        int count = 0;
        wchar_t** split = CommandLineToArgvW(QuotedCommandLine(arguments).c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i) back.push_back(Utf8(split[i]));
        LocalFree(split);
        EXPECT_EQ(back, arguments);
    }
}

TEST(ChildProcess, ExitStatusTimeoutAndFailuresToStart) {
    const TChildExit exited = RunChildProcess({"cmd.exe", "/c", "exit 7"}, std::nullopt);
    EXPECT_EQ(exited.Kind, TChildExit::TKind::Exited);
    EXPECT_EQ(exited.Code, 7);
    const TChildExit late = RunChildProcess({"cmd.exe", "/c", "ping -n 30 127.0.0.1 >NUL"}, 0.5);
    EXPECT_EQ(late.Kind, TChildExit::TKind::TimedOut);
    EXPECT_THROW(RunChildProcess({"no-such-scaler-anywhere.exe"}, std::nullopt), Exception);
    try {
        RunChildProcess({"scale.bat", "{in}"}, std::nullopt);
        ADD_FAILURE() << "a batch file ran";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("command interpreter"), std::string::npos) << e.Message();
    }
}

TEST(ChildProcess, TheTemporaryFolderGoesWithWhatItHolds) {
    std::filesystem::path path;
    {
        const TTemporaryFolder folder("ringtide-test");
        path = std::filesystem::path(Utf16(folder.Path()));
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directory(path / L"sub");
        std::ofstream(path / L"sub" / L"file.png") << "x";
        // A file the child writes, through the program's own name for it.
        // The command interpreter reads its line itself: plain words only.
        const TChildExit made = RunChildProcess({"cmd.exe", "/c", "echo", "x", ">", folder.Path() + "out.png"}, 30.0);
        EXPECT_EQ(made.Code, 0);
        EXPECT_TRUE(std::filesystem::exists(path / L"out.png"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace ringtide
