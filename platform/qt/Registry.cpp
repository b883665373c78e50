// Registry keys as JSON files, written under a lock by atomic replace.
#include "platform/Registry.h"

#include "platform/Streams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ringtide {

namespace {

std::string EnvironmentBytes(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string RootFolder(HKEY root) {
    // Relative folders in these variables are ignored, as the XDG base
    // directory rules say: they would move with the working folder.
    if (root == HKEY_CURRENT_USER) {
        const std::string configHome = EnvironmentBytes("XDG_CONFIG_HOME");
        if (!configHome.empty() && configHome[0] == '/') return configHome;
        const std::string home = EnvironmentBytes("HOME");
        return home.empty() ? std::string() : home + "/.config";
    }
    if (root == HKEY_LOCAL_MACHINE) {
        const std::string dirs = EnvironmentBytes("XDG_CONFIG_DIRS");
        std::string first;
        for (std::size_t at = 0; at <= dirs.size() && first.empty();) {
            const auto colon = std::min(dirs.find(':', at), dirs.size());
            first = dirs.substr(at, colon - at);
            if (!first.empty() && first[0] != '/') first.clear();
            at = colon + 1;
        }
        return first.empty() ? std::string("/etc/xdg") : first;
    }
    return {};
}

// The key's parts below Software, as bytes; empty when the path lies outside
// it or a part could step out of the tree.
std::vector<std::string> KeyParts(const std::string& key) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= key.size();) {
        const auto slash = std::min(key.find('\\', at), key.size());
        if (slash > at) parts.push_back(key.substr(at, slash - at));
        at = slash + 1;
    }
    if (parts.size() < 2 || QString::fromStdString(parts.front()).compare(QStringLiteral("Software"), Qt::CaseInsensitive) != 0)
        return {};
    parts.erase(parts.begin());
    for (const std::string& part : parts)
        if (part == "." || part == ".." || part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
            return {};
    return parts;
}

// A file we may not read is no damaged content, but we cannot tell what it holds.
enum class TFileState { Missing, Valid, Damaged, Unreadable };

// Settings are a few bytes; anything larger is no settings file.
constexpr std::int64_t MaxKeyFileSize = std::int64_t{1} << 20;

// Reads a key's file without blocking and without reading more than a
// settings file can be: a file that is not a regular file of at most 1 MiB
// holding a JSON object is damaged.
TFileState ReadKeyFile(const std::string& path, QJsonObject& values) {
    const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        if (errno == ENOENT) return TFileState::Missing;
        return errno == EACCES || errno == EPERM ? TFileState::Unreadable : TFileState::Damaged;
    }
    struct stat info {};
    QByteArray bytes;
    bool whole = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxKeyFileSize;
    if (whole) {
        // One byte more than the file holds shows a file that grew meanwhile.
        bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
        qsizetype have = 0;
        for (;;) {
            const ssize_t n = read(handle, bytes.data() + have, static_cast<std::size_t>(bytes.size() - have));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) whole = false;
            if (n <= 0 || (have += n) == bytes.size()) break;
        }
        bytes.resize(have);
        whole = whole && have <= info.st_size;
    }
    close(handle);
    if (!whole) return TFileState::Damaged;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return TFileState::Damaged;
    values = doc.object();
    return TFileState::Valid;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and any missing parents.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(part))) return false;
        if (slash == std::string::npos) return true;
    }
}

std::optional<std::int32_t> AsInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(d);
}

QJsonValue ReadValue(const std::string& file, const std::string& name) {
    QJsonObject values;
    if (file.empty() || ReadKeyFile(file, values) != TFileState::Valid) return QJsonValue::Undefined;
    return values.value(QString::fromStdString(name));
}

// A free name beside path that says the file there was damaged.
std::string DamagedName(const std::string& path) {
    std::string aside = path + ".damaged";
    for (int n = 2; Exists(aside); ++n) aside = path + ".damaged." + std::to_string(n);
    return aside;
}

// Waiting for another program's lock must not hold up closing: about 2 s
// in all, after which nothing is stored this time.
constexpr int LockWaitMs = 1800;

// What this program last wrote to each settings file, and which file that
// was: a file it wrote itself is never taken for damaged, even where it
// cannot read it back.
struct TWritten {
    dev_t Device = 0;
    ino_t Inode = 0;
    QJsonObject Values;
};

std::map<std::string, TWritten>& WrittenFiles() {
    static std::map<std::string, TWritten> files;
    return files;
}

bool IsOurs(const std::string& file) {
    const auto known = WrittenFiles().find(file);
    struct stat info {};
    return known != WrittenFiles().end() && stat(file.c_str(), &info) == 0 && info.st_dev == known->second.Device &&
           info.st_ino == known->second.Inode;
}

std::set<std::string>& BusyFiles() {
    static std::set<std::string> files;
    return files;
}

// Where the folder takes no lock file (read-only, while the settings file
// in it may still be written), the file itself is locked for as long as
// this lives, for the other copies of the program in the same plight.
class TFileLock {
public:
    explicit TFileLock(const std::string& file) : FHandle(open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~TFileLock() {
        if (FHandle >= 0) close(FHandle);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // False when another holds it for the whole wait; a file that cannot be
    // opened for writing has nothing to lock, and its write fails by itself.
    bool Lock(int waitMs) {
        if (FHandle < 0) return true;
        QElapsedTimer clock;
        clock.start();
        while (flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return true;
            if (clock.elapsed() > waitMs) return false;
            usleep(20000);
        }
        return true;
    }

private:
    int FHandle;
};

void StoreValue(const std::string& file, const std::string& name, const QJsonValue& value) {
    const std::string failure = Format("Failed to set data for '%s'", name);
    // One writer at a time: read, change one member, replace the file. A
    // lock whose owner cannot be checked counts as stale after Qt's usual 30 s.
    QLockFile lock(QFile::decodeName(QByteArray::fromStdString(file + ".lock")));
    lock.setStaleLockTime(30000);
    std::optional<TFileLock> fileLock;
    if (!lock.tryLock(LockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            // Once is enough: the program's other settings go the same way without waiting again.
            BusyFiles().insert(file);
            std::fprintf(stderr, "Settings not stored: %s is locked by another program.\n", file.c_str());
            throw ERegistryException(failure);
        }
        const std::string folder = file.substr(0, file.find_last_of('/') + 1);
        if (lock.error() != QLockFile::PermissionError || access(folder.c_str(), W_OK) == 0)
            throw Exception("its lock file cannot be made");
        fileLock.emplace(file);
        if (!fileLock->Lock(LockWaitMs)) {
            BusyFiles().insert(file);
            std::fprintf(stderr, "Settings not stored: %s is locked by another program.\n", file.c_str());
            throw ERegistryException(failure);
        }
    }
    QJsonObject values;
    TFileState state = ReadKeyFile(file, values);
    if (state == TFileState::Unreadable && IsOurs(file)) {
        values = WrittenFiles()[file].Values;
        state = TFileState::Valid;
    }
    values.insert(QString::fromStdString(name), value);
    const QByteArray json = QJsonDocument(values).toJson(QJsonDocument::Indented);

    // Where the folder takes no temporary file, the file is written in place.
    TSaveFileStream out(file, {.OwnFile = true});
    out.WriteBuffer(json.constData(), json.size());
    // A damaged file is never thrown away: it stays under a name that says
    // so, as a link to the very same file, or the new one is not written.
    std::string aside;
    if (state == TFileState::Damaged || state == TFileState::Unreadable) {
        aside = DamagedName(file);
        if (link(out.Target().c_str(), aside.c_str()) != 0)
            throw Exception("the damaged file cannot be kept aside as " + aside + ": " + std::strerror(errno));
    }
    try {
        out.Commit();
    } catch (const Exception&) {
        if (!aside.empty()) unlink(aside.c_str());
        throw;
    }
    struct stat info {};
    if (stat(out.Target().c_str(), &info) == 0) WrittenFiles()[file] = {info.st_dev, info.st_ino, values};
}

// Stores one value; what cannot be stored is said on standard error, with
// the reason, so that a setting is never lost without a word.
void WriteValue(const std::string& file, const std::string& name, const QJsonValue& value) {
    const std::string failure = Format("Failed to set data for '%s'", name);
    if (file.empty() || BusyFiles().count(file) != 0) throw ERegistryException(failure);
    try {
        StoreValue(file, name, value);
    } catch (const Exception& e) {
        if (BusyFiles().count(file) == 0) {
            std::string reason = e.Message();
            if (const auto* created = dynamic_cast<const EFCreateError*>(&e); created != nullptr && !created->Reason().empty())
                reason += ": " + created->Reason();
            std::fprintf(stderr, "Setting %s not stored in %s: %s\n", name.c_str(), file.c_str(), reason.c_str());
        }
        throw ERegistryException(failure);
    }
}

}  // namespace

struct TRegistry::TOpenKey {
    std::string File;
};

namespace {

// The open key's file; empty when none is open, which no value is read from
// or written to.
std::string OpenFile(const std::unique_ptr<TRegistry::TOpenKey>& key) { return key ? key->File : std::string(); }

}  // namespace

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

void TRegistry::CloseKey() { FKey.reset(); }

std::string TRegistry::KeyFile(HKEY root, const std::string& key) {
    const std::string folder = RootFolder(root);
    const std::vector<std::string> parts = KeyParts(key);
    if (folder.empty() || parts.empty()) return {};
    std::string file = folder;
    for (const std::string& part : parts) file += "/" + part;
    return file + ".json";
}

bool TRegistry::KeyExists(const std::string& key) const {
    const std::string file = KeyFile(FRootKey, key);
    if (file.empty()) return false;
    // A key with values is a file; one with only subkeys is a folder.
    struct stat info {};
    return (stat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) || IsFolder(file.substr(0, file.size() - 5));
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    CloseKey();
    const std::string file = KeyFile(FRootKey, key);
    if (file.empty()) return false;
    if (!canCreate && !KeyExists(key)) return false;
    if (canCreate && !MakeFolders(file.substr(0, file.find_last_of('/')))) return false;
    FKey = std::make_unique<TOpenKey>(TOpenKey{file});
    return true;
}

bool TRegistry::ValueExists(const std::string& name) const { return !ReadValue(OpenFile(FKey), name).isUndefined(); }

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    const QJsonValue v = ReadValue(OpenFile(FKey), name);
    if (v.isString()) return TRegDataType::rdString;
    if (AsInteger(v)) return TRegDataType::rdInteger;
    return TRegDataType::rdUnknown;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    const auto value = AsInteger(ReadValue(OpenFile(FKey), name));
    if (!value) throw ERegistryException(Format("Invalid data type for '%s'", name));
    return *value;
}

std::string TRegistry::ReadString(const std::string& name) const {
    const QJsonValue v = ReadValue(OpenFile(FKey), name);
    if (!v.isString()) throw ERegistryException(Format("Invalid data type for '%s'", name));
    return v.toString().toStdString();
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) { WriteValue(OpenFile(FKey), name, QJsonValue(value)); }

}  // namespace ringtide
