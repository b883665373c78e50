// The settings store and integer settings: locations, types, failures, concurrent writers.
#include "platform/Registry.h"
#include "settings/RegistryVariables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {
namespace {

using testing::TConfigFolders;

TEST(Registry, KeyPathsMapToFilesUnderTheRoots) {
    TConfigFolders config;
    // The leading Software part is dropped, the company becomes a folder and the last part becomes
    // the file name with .json added.
    EXPECT_EQ(TRegistry::KeyFile(HKEY_CURRENT_USER, "\\Software\\Arlen K Voss\\Ringtide"),
              (config.User + QStringLiteral("/Arlen K Voss/Ringtide.json")).toStdString());
    EXPECT_EQ(TRegistry::KeyFile(HKEY_LOCAL_MACHINE, "\\Software\\Brenmoor Instruments\\moorwtch"),
              (config.Machine + QStringLiteral("/Brenmoor Instruments/moorwtch.json")).toStdString());
    // Outside Software, or stepping out of the tree: no key at all.
    for (const char* key : {"\\System\\A\\B", "\\Software", "\\Software\\..\\x", "\\Software\\A\\.", "\\Software\\a/b"}) {
        EXPECT_EQ(TRegistry::KeyFile(HKEY_CURRENT_USER, key), "") << key;
        TRegistry r;
        EXPECT_FALSE(r.OpenKey(key, true)) << key;
    }
    // Another root (the value of Windows' HKEY_USERS) has no folder.
    const auto users = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(std::int32_t{-0x7FFFFFFD}));
    EXPECT_EQ(TRegistry::KeyFile(users, "\\Software\\A"), "");
}

TEST(Registry, DefaultRootsFollowTheDesktopConventions) {
    TConfigFolders config;
    // With both variables gone, the roots must come from the fallbacks, HOME/.config for the user
    // and /etc/xdg for the machine.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(TRegistry::KeyFile(HKEY_CURRENT_USER, "\\Software\\A\\B"), qEnvironmentVariable("HOME").toStdString() + "/.config/A/B.json");
    EXPECT_EQ(TRegistry::KeyFile(HKEY_LOCAL_MACHINE, "\\Software\\A\\B"), "/etc/xdg/A/B.json");
}

TEST(Registry, ValueTypesFromTheJsonMembers) {
    TConfigFolders config;
    const QString file = config.User + QStringLiteral("/Co/App.json");
    // The numbers sit at the edges of a 32-bit integer: -2147483648 is the lowest value that fits
    // and must be read, while 4294967296 is 2 to the power 32 and must not be cut down to 0.
    TConfigFolders::Write(file, R"({"Int": 300, "Neg": -2147483648, "Str": "300", "Big": 4294967296,
                                   "Frac": 1.5, "Bool": true, "Arr": [1]})");
    TRegistry r;
    ASSERT_TRUE(r.KeyExists("\\Software\\Co\\App"));
    ASSERT_TRUE(r.OpenKey("\\Software\\Co\\App", false));
    EXPECT_EQ(r.ReadInteger("Int"), 300);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(r.ReadInteger("Neg"), -2147483647 - 1);
    EXPECT_EQ(r.ReadString("Str"), "300");
    EXPECT_EQ(r.GetDataType("Str"), TRegDataType::rdString);
    // Members that are neither a 32-bit integer nor a string exist but have no usable type.
    // Reading one as an integer throws, just as a string or a missing member does, so 1.5 is not
    // rounded and true does not become 1.
    for (const char* other : {"Big", "Frac", "Bool", "Arr"}) {
        EXPECT_EQ(r.GetDataType(other), TRegDataType::rdUnknown) << other;
        EXPECT_THROW(r.ReadInteger(other), ERegistryException) << other;
    }
    EXPECT_THROW(r.ReadInteger("Str"), ERegistryException);
    EXPECT_THROW(r.ReadInteger("Missing"), ERegistryException);
    EXPECT_FALSE(r.ValueExists("Missing"));
    // Without the create flag, a key that has no file cannot be opened.
    EXPECT_FALSE(r.OpenKey("\\Software\\Co\\Other", false));
    EXPECT_TRUE(r.KeyExists("\\Software\\Co")) << "a folder of keys is a key too";
}

TEST(Registry, WritingKeepsEveryOtherMemberAndADamagedFile) {
    TConfigFolders config;
    const QString file = config.User + QStringLiteral("/Co/App.json");
    TConfigFolders::Write(file, R"({"Keep": "me", "Size": 1, "Nested": {"a": [1, 2]}})");
    TRegistry r;
    ASSERT_TRUE(r.OpenKey("\\Software\\Co\\App", true));
    r.WriteInteger("Size", 512);
    QJsonObject o = TConfigFolders::ReadObject(file);
    EXPECT_EQ(o.value(QStringLiteral("Size")).toInt(), 512);
    EXPECT_EQ(o.value(QStringLiteral("Keep")).toString(), QStringLiteral("me"));
    // The nested object has no counterpart among the value types, yet it has to survive the
    // rewrite with both array elements.
    EXPECT_EQ(o.value(QStringLiteral("Nested")).toObject().value(QStringLiteral("a")).toArray().size(), 2);

    // Not JSON: read as no values, put aside under a clear name, never lost.
    TConfigFolders::Write(file, "{\"Size\": 7,");
    // The key stays open while the file is replaced underneath it, so this passes only if the
    // value is looked up in the file's present content and not in what was there at OpenKey.
    EXPECT_FALSE(r.ValueExists("Size"));
    r.WriteInteger("Gamma", 3);
    EXPECT_EQ(TConfigFolders::Read(file + QStringLiteral(".damaged")), QByteArray("{\"Size\": 7,"));
    TConfigFolders::Write(file, "[1, 2]");  // JSON, but no object of values
    r.WriteInteger("Gamma", 1);
    // The name ending in .damaged is already taken by the first bad file, so the second one gets a
    // number and neither overwrites the other.
    EXPECT_EQ(TConfigFolders::Read(file + QStringLiteral(".damaged.2")), QByteArray("[1, 2]"));
    o = TConfigFolders::ReadObject(file);
    // The new file starts empty: Gamma is its only member, and nothing is carried over from the
    // content set aside.
    EXPECT_EQ(o.size(), 1);
    EXPECT_EQ(o.value(QStringLiteral("Gamma")).toInt(), 1);
}

// What no settings file can be: read as no values at once, never blocking,
// kept aside as it is when a new file is written.
TEST(Registry, SpecialAndOversizedFilesAreDamagedAndKeptAside) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        std::function<bool(const std::string&)> isKept;  // tells the kept-aside file
    };
    // lstat looks at the entry itself. With stat, the link would be followed and /dev/zero
    // reported as a character device, so the kept link could not be recognised.
    auto kind = [](const std::string& path, mode_t type) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
    };
    // The text is valid JSON with a Size of 9 and 2097152 filler characters. Finding no Size in it
    // later therefore shows that the length alone makes the file unusable.
    const std::string big = "{\"Size\": 9, \"pad\": \"" + std::string(2 << 20, 'x') + "\"}";
    // The lambdas hold kind and big by reference, so both must be declared before this list and
    // outlive it.
    const std::vector<Case> cases{
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
         [&](const std::string& p) { return kind(p, S_IFIFO); }},
        {"a link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
         [&](const std::string& p) { return kind(p, S_IFLNK); }},
        {"2 MiB of JSON", [&](const std::string& p) { TConfigFolders::Write(QString::fromStdString(p), QByteArray::fromStdString(big)); return true; },
         [&](const std::string& p) { return TConfigFolders::Read(QString::fromStdString(p)).size() == static_cast<qsizetype>(big.size()); }},
    };
    for (const Case& c : cases) {
        TConfigFolders config;
        const std::string file = (config.User + QStringLiteral("/Co/App.json")).toStdString();
        // mkfifo and symlink do not create missing parent folders, so the company folder has to be
        // there first.
        QDir().mkpath(config.User + QStringLiteral("/Co"));
        ASSERT_TRUE(c.make(file)) << c.what;
        TRegistry r;
        // Opened without the create flag, so the unusable file still counts as an existing key. It
        // merely has no values, and the write further down is accepted through this same open key.
        ASSERT_TRUE(r.OpenKey("\\Software\\Co\\App", false)) << c.what;
        EXPECT_FALSE(r.ValueExists("Size")) << c.what;
        EXPECT_THROW(r.ReadInteger("Size"), ERegistryException) << c.what;
        r.WriteInteger("Size", 5);
        EXPECT_EQ(TConfigFolders::ReadObject(QString::fromStdString(file)).value(QStringLiteral("Size")).toInt(), 5) << c.what;
        EXPECT_TRUE(c.isKept(file + ".damaged")) << c.what;
    }
}

// A lock that another program holds, or one whose owner cannot be checked
// (garbage, another host), holds up a write about 2 s at most; once older
// than Qt's stale time of 30 s it is taken as stale and removed.
TEST(Registry, LocksThatCannotBeHadDelayLittleAndStaleOnesAreRemoved) {
    struct Case {
        const char* what;
        QByteArray content;
        int ageSeconds;
        bool stored;
    };
    // The three lines of the second content follow Qt's lock file layout: process id, program
    // name, host name. The expected result depends on the age alone: 0 s is fresh and blocks the
    // write, 60 s is past the 30 s limit and lets it through.
    const std::vector<Case> cases{
        {"fresh garbage", "garbage", 0, false},
        {"fresh, another host", "4242\nRingtide\nsome-other-host\n", 0, false},
        {"old garbage", "garbage", 60, true},
        {"old, another host", "4242\nRingtide\nsome-other-host\n", 60, true},
    };
    for (const Case& c : cases) {
        TConfigFolders config;
        const QString file = config.User + QStringLiteral("/Co/App.json");
        TConfigFolders::Write(file + QStringLiteral(".lock"), c.content);
        // The array holds the access time and then the modification time. Both are moved back by
        // the case's age, since a test cannot wait for a lock to grow old.
        const timespec times[2] = {{time(nullptr) - c.ageSeconds, 0}, {time(nullptr) - c.ageSeconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (file + QStringLiteral(".lock")).toLocal8Bit().constData(), times, 0), 0);
        TRegistry r;
        ASSERT_TRUE(r.OpenKey("\\Software\\Co\\App", true));
        QElapsedTimer clock;
        clock.start();
        bool stored = true;
        // One failed write is enough to clear stored. The loop still goes on to the second name,
        // so the clock covers both attempts, as when a program stores two settings on closing.
        for (const char* name : {"Size", "Gamma"}) {
            try {
                r.WriteInteger(name, 1);
            } catch (const ERegistryException&) {
                stored = false;
            }
        }
        EXPECT_EQ(stored, c.stored) << c.what;
        // A write that got no lock must not leave a settings file behind either.
        EXPECT_EQ(QFileInfo::exists(file), c.stored) << c.what;
        // Both values together: the second gives up at once once the first could not.
        EXPECT_LT(clock.elapsed(), 6000) << c.what << ": closing was held up";
    }
}

// Runs body in a child as the user nobody (65534), with settings folders of
// its own and the folder of the key Software\Co\App made nobody's.
std::string AsNobodyInKeyFolder(const std::function<std::string(const std::string& folder)>& body) {
    TConfigFolders config;
    const std::string folder = (config.User + QStringLiteral("/Co")).toStdString();
    if (!QDir().mkpath(QString::fromStdString(folder))) return "no folder";
    // The folder above config.User is included so that the other user can pass through the whole
    // path down to the key's folder.
    for (const std::string& path : {QFileInfo(config.User).absolutePath().toStdString(), config.User.toStdString(), folder})
        if (chmod(path.c_str(), 0755) != 0 || chown(path.c_str(), 65534, 65534) != 0) return "folders not given to nobody";
    return testing::InChild([&]() -> std::string {
        // The group has to change first: once the user id is 65534, the process no longer has the
        // right to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) return "setuid failed";
        // This runs in a forked copy, so a failed expectation or a changed variable would not
        // reach the test runner. Only the returned text gets back, which is why the bodies collect
        // their findings in a string.
        return body(folder);
    });
}

// The settings file as a user finds it: a new one is the user's alone, a
// readable one keeps its permissions, a read-only one is still the
// program's to replace, and one the user cannot read is set aside once.
TEST(Registry, SettingsFilePermissionsAndAnUnreadableFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root reads every file); CI runs as root";
    struct Case {
        const char* what;
        int mode;  // of the file before, -1 for none
        mode_t after;
        bool setAside;
    };
    // The third column is the mode expected after two rounds of writing. A replaced file takes
    // over the old mode, as 0444 stays 0444, while a file started afresh gets 0600, also where an
    // unreadable one was set aside.
    const std::vector<Case> cases{
        {"no file", -1, 0600, false},
        {"a readable file", 0644, 0644, false},
        {"a read-only file", 0444, 0444, false},
        {"an unreadable file", 0000, 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string result = AsNobodyInKeyFolder([&](const std::string& folder) -> std::string {
            const std::string file = folder + "/App.json";
            if (c.mode >= 0) {
                // Written by the child, so the file belongs to nobody. The mode is set afterwards,
                // because 0444 or 0000 would already keep this user from writing the content.
                TConfigFolders::Write(QString::fromStdString(file), R"({"Size": 300, "Other": "kept"})");
                chmod(file.c_str(), static_cast<mode_t>(c.mode));
            }
            std::string out;
            // Two runs, each storing both values as the window does when it closes.
            for (int run = 0; run < 2; ++run) {
                TRegistry r;
                if (!r.OpenKey("\\Software\\Co\\App", true)) return "no key";
                try {
                    r.WriteInteger("Size", 400 + run);
                    r.WriteInteger("Gamma", run);
                } catch (const ERegistryException& e) {
                    out += std::string("not stored: ") + e.what() + "\n";
                }
                // These reads are outside the try block: if a value is missing, the exception
                // leaves the body and InChild turns it into the returned text.
                if (r.ReadInteger("Size") != 400 + run || r.ReadInteger("Gamma") != run) out += "values not read back\n";
            }
            struct stat info {};
            // The mask keeps the permission bits and drops the file type. The message prints them
            // in decimal, so 0644 appears as 420.
            if (stat(file.c_str(), &info) != 0 || (info.st_mode & 07777) != c.after)
                out += "mode " + std::to_string(info.st_mode & 07777) + "\n";
            std::string entries;
            // Hidden and system entries are listed too, so a forgotten lock or temporary file
            // would be seen. QDir sorts by name by default, which makes the joined text comparable
            // with a fixed one.
            for (const QString& e : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System)) entries += e.toStdString() + " ";
            if (entries != (c.setAside ? "App.json App.json.damaged " : "App.json ")) out += "files: " + entries + "\n";
            return out;
        });
        EXPECT_EQ(result, "");
    }
}

// A folder that takes no lock or temporary file (read-only) while the file
// in it may be written: the value is stored in place. Where the file cannot
// be written either, standard error says which value was not stored where.
TEST(Registry, AReadOnlyFolderStoresInPlaceOrSaysWhatIsNotStored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root writes in any folder); CI runs as root";
    // With 0644 the file itself can be written, and with 0444 nothing can. The checks below expect
    // opposite results for the two modes.
    for (const mode_t mode : {mode_t{0644}, mode_t{0444}}) {
        SCOPED_TRACE(mode);
        const std::string result = AsNobodyInKeyFolder([&](const std::string& folder) -> std::string {
            const std::string file = folder + "/App.json";
            TConfigFolders::Write(QString::fromStdString(file), R"({"Size": 300, "Other": "kept"})");
            // The folder is closed last, since the file has to be created in it first. Mode 0555
            // still lets the user enter and list it but not add, rename or remove entries.
            if (chmod(file.c_str(), mode) != 0 || chmod(folder.c_str(), 0555) != 0) return "chmod failed";
            FILE* errors = std::tmpfile();
            // From here on, what the child writes to descriptor 2 lands in the temporary file. The
            // runner's own standard error stays as it was, because descriptors are changed in the
            // child only.
            if (errors == nullptr || dup2(fileno(errors), 2) != 2) return "no standard error to read";
            std::string out;
            TRegistry r;
            if (!r.OpenKey("\\Software\\Co\\App", true)) return "no key";
            try {
                r.WriteInteger("Size", 400);
                if (mode == 0444) out += "a read-only file in a read-only folder was written\n";
            } catch (const ERegistryException&) {
                if (mode == 0644) out += "not stored in place\n";
            }
            // pread goes past the stdio buffers, so text still held there would be missed.
            std::fflush(stderr);
            std::string said(4096, '\0');
            // Both descriptors share one file position, which the writes have moved to the end, so
            // the read names offset 0 explicitly. A failed read returns -1, which max turns into
            // an empty text.
            said.resize(static_cast<std::size_t>(std::max<ssize_t>(0, pread(fileno(errors), said.data(), said.size(), 0))));
            const std::string expected = mode == 0644 ? "" : "Setting Size not stored in " + file + ": ";
            // rfind with position 0 tests whether the text starts with the expected one. For 0644
            // that is empty and fits anything, so the second half does the work: output must be
            // absent for 0644 and present for 0444.
            if (said.rfind(expected, 0) != 0 || (mode == 0444) == said.empty()) out += "said: " + said + "\n";
            const QJsonObject o = TConfigFolders::ReadObject(QString::fromStdString(file));
            // Writing in place must keep the other member as well, and a refused write must leave
            // the old 300 untouched.
            if (o.value(QStringLiteral("Size")).toInt() != (mode == 0644 ? 400 : 300) || o.value(QStringLiteral("Other")).toString() != "kept")
                out += "values: " + QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
            if (QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System) != QStringList{QStringLiteral("App.json")})
                out += "other files in the folder\n";
            return out;
        });
        EXPECT_EQ(result, "");
    }
}

// The file this program wrote is its own even where it cannot read it back
// (made unreadable meanwhile): it is not set aside, and the next write
// holds both values.
TEST(Registry, FileWeWroteIsNeverSetAside) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (root reads every file); CI runs as root";
    const std::string result = AsNobodyInKeyFolder([](const std::string& folder) -> std::string {
        const std::string file = folder + "/App.json";
        TRegistry r;
        if (!r.OpenKey("\\Software\\Co\\App", true)) return "no key";
        r.WriteInteger("Size", 400);
        // The owner can take away its own read permission. The next write then cannot simply read
        // the file, yet the 400 stored before must not get lost.
        chmod(file.c_str(), 0);
        r.WriteInteger("Gamma", 3);
        // Makes the file readable again for the check itself, which runs as the same user.
        chmod(file.c_str(), 0600);
        const QJsonObject o = TConfigFolders::ReadObject(QString::fromStdString(file));
        std::string out;
        if (o.value(QStringLiteral("Size")).toInt() != 400 || o.value(QStringLiteral("Gamma")).toInt() != 3) out += "a value is missing\n";
        if (QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden) != QStringList{QStringLiteral("App.json")})
            out += "set aside\n";
        return out;
    });
    EXPECT_EQ(result, "");
}

// Relative folders in the XDG variables are ignored, as the base directory rules say.
TEST(Registry, RelativeConfigFoldersAreIgnored) {
    TConfigFolders config;
    // Environment variables belong to the whole process, so HOME is kept here and put back at the
    // end for the tests that follow. The loop uses EXPECT and not ASSERT, so a mismatch does not
    // return before that.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    struct Case {
        const char* home;
        const char* dirs;
        std::string user, machine;
    };
    // The second case has a list separated by colons: the relative entry is skipped and the next
    // absolute one is used. The third shows that an empty variable counts as if it were not set.
    const std::vector<Case> cases{
        {"relative/config", "relative/xdg", "/home/someone/.config/Co/App.json", "/etc/xdg/Co/App.json"},
        {"/abs/config", "relative/xdg:/abs/xdg", "/abs/config/Co/App.json", "/abs/xdg/Co/App.json"},
        {"", "", "/home/someone/.config/Co/App.json", "/etc/xdg/Co/App.json"},
    };
    for (const Case& c : cases) {
        qputenv("XDG_CONFIG_HOME", c.home);
        qputenv("XDG_CONFIG_DIRS", c.dirs);
        EXPECT_EQ(TRegistry::KeyFile(HKEY_CURRENT_USER, "\\Software\\Co\\App"), c.user) << c.home;
        EXPECT_EQ(TRegistry::KeyFile(HKEY_LOCAL_MACHINE, "\\Software\\Co\\App"), c.machine) << c.dirs;
    }
    qputenv("HOME", oldHome);
}

TEST(Registry, UnwritableFolderFailsTheWrite) {
    TConfigFolders config;
    // A file where the company folder should be: no folder can be made there.
    TConfigFolders::Write(config.User + QStringLiteral("/Co"), "not a folder");
    TRegistry r;
    EXPECT_FALSE(r.OpenKey("\\Software\\Co\\App", true));
    // After the failed OpenKey no key is open, and writing then throws instead of dropping the
    // value silently.
    EXPECT_THROW(r.WriteInteger("Size", 1), ERegistryException);
}

TEST(RegistryLocation, MoorwatchInAnyCaseUsesTheMachineRoot) {
    // The whole file name has to match, extension included, and only case is ignored. A missing
    // .exe, a further .bak or a leading x all leave the user's location in force.
    const std::vector<std::pair<std::string, bool>> names{
        {"MOORWTCH.EXE", true}, {"moorwtch.exe", true},   {"MoorWtch.Exe", true},     {"moorwtch", false},
        {"moorwtch.exe.bak", false}, {"Ringtide", false}, {"Ringtide.exe", false},   {"xmoorwtch.exe", false},
    };
    for (const auto& [name, machine] : names) {
        TConfigFolders config;
        // The location lives in globals, so it is set back before each name. Otherwise the machine
        // location chosen for one name could still be there for the next and hide a wrong result.
        RegistryCompanyKey = "Arlen K Voss";
        RegistryRootKey = HKEY_CURRENT_USER;
        InitializeRegistryLocation(name);
        EXPECT_EQ(RegistryCompanyKey, machine ? "Brenmoor Instruments" : "Arlen K Voss") << name;
        EXPECT_EQ(RegistryRootKey, machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER) << name;
    }
}

TEST(RegistryInteger, LocationFromTheExecutableAndTheUnitState) {
    TConfigFolders config;
    const TRegistryVariable user("Size");
    // The last part of the path is the name of the running test program, while the company and
    // root come from the globals.
    EXPECT_EQ(user.KeyPath, "\\Software\\Arlen K Voss\\ringtide_tests");
    EXPECT_EQ(user.ValueName, "Size");
    EXPECT_EQ(user.RootKey, HKEY_CURRENT_USER);
    // A variable takes its location from the globals as they are when it is created, so the same
    // constructor now leads to the machine root.
    RegistryCompanyKey = "Brenmoor Instruments";
    RegistryRootKey = HKEY_LOCAL_MACHINE;
    const TRegistryVariable machine("Gamma");
    EXPECT_EQ(machine.KeyPath, "\\Software\\Brenmoor Instruments\\ringtide_tests");
    EXPECT_EQ(machine.RootKey, HKEY_LOCAL_MACHINE);
}

TEST(RegistryInteger, LoadsOnCreationStoresOnDestruction) {
    TConfigFolders config;
    {
        TRegistryInteger first("Size", 256);  // nothing stored: the default
        EXPECT_EQ(first.Value, 256);
        first.Value = 300;
    }
    // The inner scope has ended, so the destructor of first has run and the changed value is in
    // the file.
    EXPECT_EQ(TConfigFolders::ReadObject(config.ProgramFile()).value(QStringLiteral("Size")).toInt(), 300);
    // This object lives to the end of the test and stores once more then. It is declared after
    // config and so destroyed before it, while the settings folders are still in place.
    TRegistryInteger again("Size", 256);
    EXPECT_EQ(again.Value, 300);

    TConfigFolders::Write(config.ProgramFile(), R"({"Size": "300", "Other": "kept"})");
    {
        TRegistryInteger text("Size", 256);  // a string value is not read
        EXPECT_EQ(text.Value, 256);
    }
    const QJsonObject o = TConfigFolders::ReadObject(config.ProgramFile());
    // JSON has one number type, which Qt calls double even for whole numbers. The check tells the
    // new number 256 apart from the old string "300", and shows that an unchanged default is
    // stored too.
    EXPECT_TRUE(o.value(QStringLiteral("Size")).isDouble()) << "stored as an integer at destruction";
    EXPECT_EQ(o.value(QStringLiteral("Size")).toInt(), 256);
    EXPECT_EQ(o.value(QStringLiteral("Other")).toString(), QStringLiteral("kept"));
}

TEST(RegistryInteger, MachineRootThatCannotBeWrittenKeepsDefaults) {
    TConfigFolders config;
    // A plain file in place of the machine root means that no company folder can be made below it.
    TConfigFolders::Write(config.Machine, "a file, not a folder");
    RegistryCompanyKey = "Brenmoor Instruments";
    RegistryRootKey = HKEY_LOCAL_MACHINE;
    // The first round changes the value to 0 and cannot store it, so the second must start from
    // the default 2 again. The failure also has to stay inside the destructor, since an exception
    // leaving it would end the whole test program.
    for (int start = 0; start < 2; ++start) {
        TRegistryInteger gamma("Gamma", 2);
        EXPECT_EQ(gamma.Value, 2);
        gamma.Value = 0;
    }
    // A machine setting that cannot be stored must not be diverted to the user's folder, under
    // either company name.
    EXPECT_FALSE(QFileInfo::exists(config.User + QStringLiteral("/Brenmoor Instruments")));
    EXPECT_FALSE(QFileInfo::exists(config.User + QStringLiteral("/Arlen K Voss")));
}

// Two processes store many values of one key at the same moment; with the
// lock and the read-change-replace, none of them is lost.
TEST(Registry, ConcurrentWritersLoseNothing) {
    TConfigFolders config;
    const int values = 60;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"A", "B"}) {
        auto p = std::make_unique<QProcess>();
        // The path of the helper program comes from a macro. Each helper opens the key anew for
        // every value, so the two take turns on the file many times.
        p->setProgram(QStringLiteral(REGISTRY_WRITER));
        p->setArguments({QStringLiteral("\\Software\\Race\\Key"), QString::fromLatin1(prefix), QString::number(values)});
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        writers.push_back(std::move(p));
    }
    // Both are started before either is waited for; waiting inside this loop would run them one
    // after the other and test nothing.
    for (auto& w : writers) w->start();
    for (auto& w : writers) {
        ASSERT_TRUE(w->waitForFinished(60000));
        // The helper returns 1 when the key cannot be opened and 2 for a wrong number of
        // arguments.
        EXPECT_EQ(w->exitCode(), 0);
    }
    const QJsonObject o = TConfigFolders::ReadObject(config.User + QStringLiteral("/Race/Key.json"));
    // Two writers with 60 values each must leave 120 members, A0 to A59 and B0 to B59. A writer
    // replacing the file from an outdated copy would lower the count.
    EXPECT_EQ(o.size(), 2 * values);
    // The default of -1 matters for A0 and B0: a missing member would otherwise read as 0, which
    // is the value expected there.
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < values; ++i)
            EXPECT_EQ(o.value(QString::fromLatin1(prefix) + QString::number(i)).toInt(-1), i) << prefix << i;
}

}  // namespace
}  // namespace ringtide
