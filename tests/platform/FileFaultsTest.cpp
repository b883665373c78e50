// Writing files under real faults: a full disk, a link planted by another user, a folder without room for a new file.
#include "imaging/BMPExtImage.h"
#include "platform/Registry.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "tests/support/ChildProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace ringtide {
namespace {

using testing::InChild;

// A file that cannot be opened reads as an empty string, so comparing with known contents also
// fails when the file is gone.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary and closes at the end of the statement, so the bytes are on the file
// system before a caller measures free space or saves over the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A set makes the comparison independent of the order readdir gives. A folder that cannot be
// opened yields an empty set, which no expected listing here equals.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The picture's bytes are r ^ c, which fits a byte for sides up to 256. At 256 the BMP file is
// 1,078 bytes of headers and palette and 65,536 of pixels, the 66,614 that the disk sizes below
// are chosen around.
std::unique_ptr<TExtBitmap> Grey(int size) {
    auto b = std::make_unique<TExtBitmap>();
    b->SetPixelFormat(TPixelFormat::pf8bit);
    SetGreyPalette(*b);
    b->SetSize(size, size);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) b->ScanLine(r)[c] = static_cast<std::uint8_t>(r ^ c);
    return b;
}

// The same picture written to memory gives the bytes a successful save must leave in the file.
std::string BmpBytes(TBitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return {s.Bytes().begin(), s.Bytes().end()};
}

// Fills the file system at folder until only `pages` 4 KiB pages are free.
std::string FillLeaving(const std::string& folder, int pages) {
    // Returns an empty string on success and a reason otherwise, so callers can append the result
    // to their own report. With 100 pages free and 16 to leave, the filler gets 84 pages, 344,064
    // bytes.
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0) return "statvfs failed";
    const auto free = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
    // Without this check the difference below would be negative and turn into a huge string
    // length.
    if (free < pages * 4096) return "not enough room to start with";
    // Real bytes are written, since tmpfs takes pages only for data that is there and a file
    // merely stretched to this length would use none.
    WriteFile(folder + "/filler", std::string(static_cast<std::size_t>(free - pages * 4096), 'f'));
    return {};
}

// One line of a report. Code run in the child gathers these and returns them, because a failed
// expectation there would not count in the parent; an empty report means success.
std::string Failed(const std::string& what, const std::string& detail = {}) { return what + (detail.empty() ? "" : ": " + detail) + "\n"; }

TEST(FileFaults, FullDiskFailsTheFinalFlushAndLeavesTheOldFileByteForByte) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs in a private mount namespace; CI runs as root";
    QTemporaryDir dir;
    const std::string disk = dir.path().toStdString();
    // The mounts and the environment variable set in here belong to the child alone, so nothing
    // has to be unmounted or restored afterwards.
    const std::string result = InChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return Failed("unshare", std::strerror(errno));
        // A new namespace may still share mount events with the old one. Marking the whole tree
        // private first keeps the small tmpfs from appearing outside.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("private mounts", std::strerror(errno));
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k") != 0) return Failed("tmpfs", std::strerror(errno));
        std::string out;

        // Save: 16 pages hold all of the 66,614-byte picture but its last
        // 1,078 bytes, so it is the final flush that fails.
        const std::string save = disk + "/save";
        // The picture gets a folder of its own, so that the filler at the top of the disk does not
        // show up in the listing compared below.
        mkdir(save.c_str(), 0755);
        const std::string bmp = save + "/Ringtide.bmp";
        Grey(5)->SaveToFile(bmp);
        // The old picture is saved and read back while there is still room; this is what must
        // survive the failed save.
        const std::string before = ReadFile(bmp);
        out += FillLeaving(disk, 16);
        try {
            Grey(256)->SaveToFile(bmp);
            out += Failed("Save on a full disk succeeded");
        } catch (const EWriteError& e) {
            if (e.Message() != "Cannot write file " + bmp + ": No space left on device")
                out += Failed("Save's message", e.Message());
        }
        if (ReadFile(bmp) != before) out += Failed("the old picture was changed");
        if (Entries(save) != std::set<std::string>{"Ringtide.bmp"}) out += Failed("Save left a temporary file");
        // The settings part needs room again for its folder and its starting file.
        unlink((disk + "/filler").c_str());

        // Settings with one page free: the lock takes it, the new file gets
        // none. A valid file and a damaged one both stay as they were.
        setenv("XDG_CONFIG_HOME", (disk + "/user").c_str(), 1);
        for (const std::string start : {R"({"Size":300,"Gamma":1})", R"({"Size": 7,)"}) {
            TRegistry registry;
            // The key \Software\Co\App is kept in Co/App.json under XDG_CONFIG_HOME. It is opened
            // before the disk is filled, since creating the folder takes space.
            if (!registry.OpenKey("\\Software\\Co\\App", true)) return out + Failed("settings folder");
            const std::string file = disk + "/user/Co/App.json";
            WriteFile(file, start);
            out += FillLeaving(disk, 1);
            try {
                registry.WriteInteger("Size", 400);
                out += Failed("settings written on a full disk", start);
            } catch (const ERegistryException&) {
            }
            if (ReadFile(file) != start) out += Failed("the settings file was changed", start + " -> " + ReadFile(file));
            // App.json has to be the only entry, so the lock file must be gone too, even though
            // the write failed.
            if (Entries(disk + "/user/Co") != std::set<std::string>{"App.json"}) out += Failed("settings left other files", start);
            // A filler left here would spoil the next round: FillLeaving measures the free space
            // with the old filler still counted as used, then truncates it, which would leave the
            // disk nearly empty.
            unlink((disk + "/filler").c_str());
        }
        return out;
    });
    EXPECT_EQ(result, "");
}

// As the kernel's protected links: another user's link in a sticky,
// world-writable folder is refused wherever it stands on the path, as the
// file's own name or as a folder on the way; our own is followed.
TEST(FileFaults, LinkPlantedByAnotherUserInASharedFolderIsRefusedOurOwnIsFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user; CI runs as root";
    struct Case {
        const char* what;
        std::string linkName, linkTarget, save, lands;  // relative to the test's folder
    };
    const std::vector<Case> cases{
        {"the file's name", "shared/Ringtide.bmp", "victim/file", "shared/Ringtide.bmp", "victim/file"},
        {"a folder on the way", "shared/out", "victim", "shared/out/file", "victim/file"},
        {"a folder further up", "shared/up", ".", "shared/up/victim/file", "victim/file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string top = dir.path().toStdString() + "/";
        const std::string shared = top + "shared";
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        // mkdir's mode is cut by the umask, so the sticky and world-writable bits are set
        // separately; the rule under test applies only to a folder that has both.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // like /tmp
        ASSERT_EQ(mkdir((top + "victim").c_str(), 0755), 0);
        WriteFile(top + "victim/file", "another user's file");
        const std::string link = top + c.linkName;
        ASSERT_EQ(symlink((top + c.linkTarget).c_str(), link.c_str()), 0);

        // lchown changes the owner of the link itself, where chown would follow it and change the
        // target.
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        try {
            Grey(5)->SaveToFile(top + c.save);
            ADD_FAILURE() << "saved through the planted link";
        } catch (const EFCreateError& e) {
            // The message names the path as the caller gave it, not the place the link leads to;
            // the system's reason is kept apart in Reason.
            EXPECT_EQ(e.Message(), "Cannot create file " + top + c.save);
            EXPECT_EQ(e.Reason(), "Permission denied");
        }
        EXPECT_EQ(ReadFile(top + "victim/file"), "another user's file");
        // No temporary file may be left where the link leads, nor, in the next check, beside the
        // link.
        EXPECT_EQ(Entries(top + "victim"), std::set<std::string>{"file"});
        EXPECT_EQ(Entries(shared), std::set<std::string>{ExtractFileName(link)});

        // Our own link: followed, and the file it leads to replaced; the link stays.
        ASSERT_EQ(lchown(link.c_str(), geteuid(), getegid()), 0);
        const auto picture = Grey(5);
        picture->SaveToFile(top + c.save);
        EXPECT_EQ(ReadFile(top + c.lands), BmpBytes(*picture));
        // lstat looks at the link and not at what it points to. A save that renamed its new file
        // over the link would leave a regular file here.
        struct stat info {};
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

// Where only the file itself may be written, its whole new size is reserved
// first: a disk without room, or a file system that cannot reserve, leaves
// the old file byte for byte.
TEST(FileFaults, InPlaceWriteReservesItsSizeOrLeavesTheOldFileByteForByte) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount small file systems in a private mount namespace; CI runs as root";
    struct Case {
        const char* what;
        const char* type;
        const char* options;
        bool fill;
        const char* reason;  // empty: written
    };
    const std::vector<Case> cases{
        {"room enough", "tmpfs", "size=512k", false, ""},
        {"a full disk", "tmpfs", "size=512k", true, "No space left on device"},
        {"no reserving", "ramfs", "", false, "Operation not supported"},
    };
    // Each case has its own folder and its own child, because the child gives up root for good and
    // could not mount the next file system.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const std::string disk = dir.path().toStdString();
        const std::string result = InChild([&]() -> std::string {
            if (unshare(CLONE_NEWNS) != 0) return Failed("unshare", std::strerror(errno));
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("private mounts", std::strerror(errno));
            // ramfs has no support for reserving space, so there the save must fail although the
            // disk is not full.
            if (mount(c.type, disk.c_str(), c.type, 0, c.options) != 0) return Failed(c.type, std::strerror(errno));
            // A folder only root may write, with a file that the user may.
            chmod(disk.c_str(), 0755);
            const std::string folder = disk + "/closed";
            mkdir(folder.c_str(), 0755);
            const std::string bmp = folder + "/Ringtide.bmp";
            Grey(5)->SaveToFile(bmp);
            // The file now belongs to user 65534 while its folder stays root's with mode 0755, so
            // that user can write the file but cannot create a new one beside it.
            if (chown(bmp.c_str(), 65534, 65534) != 0) return Failed("chown", std::strerror(errno));
            const std::string before = ReadFile(bmp);
            // Four pages are left free, and the 66,614 bytes to come need 17, so the reservation
            // cannot succeed even with the old file's page reused.
            std::string out = c.fill ? FillLeaving(disk, 4) : std::string();
            // The group goes first: once the user is no longer root, the process may not change
            // its group. Called as root, setuid also drops the saved user, so there is no way
            // back.
            if (setgid(65534) != 0 || setuid(65534) != 0) return Failed("setuid", std::strerror(errno));
            const auto picture = Grey(256);
            try {
                picture->SaveToFile(bmp);
                if (*c.reason) out += Failed("written without reserving", c.what);
                if (!*c.reason && ReadFile(bmp) != BmpBytes(*picture)) out += Failed("the new picture is not in the file", c.what);
            } catch (const EWriteError& e) {
                if (e.Message() != "Cannot write file " + bmp + ": " + c.reason) out += Failed("message", e.Message());
                // The old contents must be whole, which shows that the failure came before the
                // first byte was written over or the length was changed.
                if (ReadFile(bmp) != before) out += Failed("the old picture was changed", c.what);
            }
            if (Entries(folder) != std::set<std::string>{"Ringtide.bmp"}) out += Failed("other files in the folder", c.what);
            return out;
        });
        EXPECT_EQ(result, "") << c.what;
    }
}

TEST(FileFaults, FolderWithoutRoomForANewFileHasItsWritableFileWrittenInPlace) {
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone; the plain user the child turns into
    // needs to pass through it.
    ASSERT_EQ(chmod(dir.path().toStdString().c_str(), 0755), 0);
    const std::string folder = dir.path().toStdString() + "/closed";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string bmp = folder + "/Ringtide.bmp";
    const std::string locked = folder + "/Locked.bmp";
    Grey(64)->SaveToFile(bmp);
    Grey(5)->SaveToFile(locked);
    // The permissions are set after both files are saved, the folder's last, because a closed
    // folder would not take new files. Mode 0666 lets the child write the picture even when root
    // owns it, and 0444 keeps the other file from being written in place.
    ASSERT_EQ(chmod(bmp.c_str(), 0666), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string lockedBefore = ReadFile(locked);

    const std::string result = InChild([&]() -> std::string {
        // Root may write anywhere: the folder's rule holds for a plain user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return Failed("setuid", std::strerror(errno));
        std::string out;
        // Smaller than before: the file is cut to the new length.
        const auto picture = Grey(7);
        picture->SaveToFile(bmp);
        // The whole contents are compared, so a tail left over from the 64 x 64 picture would
        // show.
        if (ReadFile(bmp) != BmpBytes(*picture)) out += Failed("the file does not hold the new picture");
        try {
            Grey(7)->SaveToFile(locked);
            out += Failed("a read-only file in a closed folder was written");
        } catch (const EFCreateError& e) {
            if (e.Message() != "Cannot create file " + locked) out += Failed("message", e.Message());
        }
        return out;
    });
    // Opened again before the checks, as a plain user could not otherwise delete the files in it
    // when the temporary folder is removed.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(result, "");
    EXPECT_EQ(ReadFile(locked), lockedBefore);
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"Locked.bmp", "Ringtide.bmp"}));
}

}  // namespace
}  // namespace ringtide
