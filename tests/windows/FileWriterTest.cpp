// The checked writer on Windows: whole or not at all, UTF-16 paths, the system's reason on failure.
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/win32/WideStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ringtide {
namespace {

// A fresh folder under the system's temporary folder, with a name that is
// not ASCII, removed with what it holds at the end.
class FileWriter : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, base);
        FFolder = Utf8(base) + "Zo\xC3\xAB " + std::to_string(GetCurrentProcessId()) + "\\";
        ASSERT_TRUE(CreateDirectoryW(Utf16(FFolder).c_str(), nullptr)) << FFolder;
    }
    void TearDown() override {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(Utf16(FFolder + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = Utf16(FFolder) + name;
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RemoveDirectoryW(path.c_str());
                else DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(Utf16(FFolder).c_str());
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(Utf16(path).c_str(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::string& bytes, bool sync = true) {
        TSaveFileStream out(path, {.SyncToDisk = sync});
        out.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        out.Commit();
    }
    // The names in the folder, to show that no temporary file stays.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(Utf16(FFolder + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(Utf8(name));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string FFolder;
};

TEST_F(FileWriter, WritesNewAndReplacesWholeInANonAsciiFolder) {
    const std::string path = FFolder + "Ringtide.bmp";
    // Large enough to pass the buffer several times, with bytes a text mode would change.
    std::string first(300000, '\n');
    for (std::size_t i = 0; i < first.size(); i += 7) first[i] = '\r';
    for (const bool sync : {true, false}) {
        Write(path, first, sync);
        EXPECT_EQ(Read(path), first);
        Write(path, "second", sync);
        EXPECT_EQ(Read(path), "second");
        EXPECT_EQ(Entries(), std::vector<std::string>{"Ringtide.bmp"}) << "no temporary file stays behind";
        const DWORD attributes = GetFileAttributesW(Utf16(path).c_str());
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
}

TEST_F(FileWriter, WithoutCommitNothingChanges) {
    const std::string path = FFolder + "kept.bmp";
    Write(path, "old");
    {
        TSaveFileStream out(path);
        out.WriteBuffer("new", 3);
    }
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept.bmp"});
}

TEST_F(FileWriter, FailuresNameTheFileAndReasonAndKeepTheOldFile) {
    // A file another program holds open without sharing cannot be
    // replaced: the failure comes at the end, and the old content stays.
    const std::string locked = FFolder + "locked.bmp";
    Write(locked, "old");
    const HANDLE holder = CreateFileW(Utf16(locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    try {
        Write(locked, "new");
        ADD_FAILURE() << "a file held open was replaced";
    } catch (const EWriteError& e) {
        EXPECT_NE(e.Message().find("Cannot write file " + locked + ": "), std::string::npos) << e.Message();
    }
    CloseHandle(holder);
    EXPECT_EQ(Read(locked), "old");

    // A folder in the file's place, and a folder that is not there.
    const std::string folder = FFolder + "folder.bmp";
    ASSERT_TRUE(CreateDirectoryW(Utf16(folder).c_str(), nullptr));
    for (const std::string& path : {folder, FFolder + "missing\\x.bmp"}) {
        try {
            Write(path, "x");
            ADD_FAILURE() << path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file " + path);
            EXPECT_FALSE(e.Reason().empty()) << path;
        }
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder.bmp", "locked.bmp"}));
}

TEST_F(FileWriter, ReadOnlyFileIsRefusedUnlessItIsTheProgramsOwn) {
    const std::string path = FFolder + "read-only.bmp";
    Write(path, "old");
    ASSERT_TRUE(SetFileAttributesW(Utf16(path).c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        Write(path, "new");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path);
        EXPECT_FALSE(e.Reason().empty());
    }
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"read-only.bmp"}) << "nothing was begun";

    // The program's own file is replaced all the same.
    {
        TSaveFileStream out(path, {.OwnFile = true});
        out.WriteBuffer("own", 3);
        out.Commit();
    }
    EXPECT_EQ(Read(path), "own");
    SetFileAttributesW(Utf16(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileWriter, DeviceIsWrittenIntoAndFolderProbeLeavesNothing) {
    // NUL is no file to replace: written into, with no temporary file anywhere.
    Write("NUL", std::string(100000, 'x'));
    EXPECT_TRUE(FolderIsWritable(FFolder));
    EXPECT_FALSE(FolderIsWritable(FFolder + "missing\\"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileWriter, ReadsBackWithTheFileStream) {
    const std::string path = FFolder + "r\xC3\xA9sum\xC3\xA9.bin";
    Write(path, "0123456789");
    TFileStream in(path);
    EXPECT_EQ(in.Size(), 10);
    char part[4] = {};
    in.SetPosition(6);
    EXPECT_EQ(in.Read(part, 4), 4);
    EXPECT_EQ(std::string(part, 4), "6789");
    EXPECT_THROW(TFileStream(FFolder + "none"), EFOpenError);
}

TEST(WindowsPaths, FileNamePartsTakeBackslashesAndDrives) {
    EXPECT_EQ(ExtractFileName("C:\\Users\\Zo\xC3\xAB\\Ringtide.exe"), "Ringtide.exe");
    EXPECT_EQ(ExtractFilePath("C:\\Users\\Zo\xC3\xAB\\Ringtide.exe"), "C:\\Users\\Zo\xC3\xAB\\");
    EXPECT_EQ(ExtractFileName("C:moorwtch.exe"), "moorwtch.exe");
    EXPECT_EQ(ChangeFileExtToNone("C:\\a.b\\Ringtide"), "C:\\a.b\\Ringtide");
    // The running test's own location, from the system, in UTF-8.
    EXPECT_EQ(UpperCase(ExecutableFileName()), "WINDOWS_TESTS.EXE");
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
}

}  // namespace
}  // namespace ringtide
