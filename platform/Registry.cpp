// Registry keys as JSON files, written under a lock by atomic replace.
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <limits>

namespace ringtide {

namespace {

// Maps registry keys to JSON files below a folder chosen by the root, and reads or changes the
// values in them. Opening a key works out its path and, when creating, makes the folders above the
// file; the file itself first appears with the first write. Each read loads the file afresh, so
// nothing is cached between calls, while a write locks, rereads, changes one member and replaces
// the file. An empty path stands for "no usable key" throughout: reads then find no value and
// writes raise.
QString RootFolder(HKEY root) {
    if (root == HKEY_CURRENT_USER) {
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!configHome.isEmpty()) return configHome;
        const QString home = qEnvironmentVariable("HOME");
        return home.isEmpty() ? QString() : home + QStringLiteral("/.config");
    }
    if (root == HKEY_LOCAL_MACHINE) {
        const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
        const QString first = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
        return first.isEmpty() ? QStringLiteral("/etc/xdg") : first;
    }
    return {};
}

// The key's parts below Software; empty when the path lies outside it or a
// part could step out of the tree.
QStringList KeyParts(const std::string& key) {
    // Skipping empty parts makes leading and doubled backslashes harmless: "\Software\A\B" gives
    // Software, A, B and returns A, B. "Software" alone has one part and is refused, as no file
    // name would be left.
    QStringList parts = QString::fromStdString(key).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.front().compare(QStringLiteral("Software"), Qt::CaseInsensitive) != 0) return {};
    parts.removeFirst();
    // A slash within a part would turn into a folder separator once the parts are joined, so
    // "A/.." would climb although it is not equal to "..".
    for (const QString& part : parts)
        if (part == QStringLiteral(".") || part == QStringLiteral("..") || part.contains(QLatin1Char('/')) ||
            part.contains(QChar(0)))
            return {};
    return parts;
}

enum class TFileState { Missing, Valid, Damaged };

// Reads a key's file; a file that is not a JSON object is damaged.
TFileState ReadKeyFile(const QString& path, QJsonObject& values) {
    QFile file(path);
    if (!file.exists()) return TFileState::Missing;
    // A file that exists but cannot be opened counts as damaged, not missing, so that a writer
    // sets it aside instead of replacing it unseen.
    if (!file.open(QIODevice::ReadOnly)) return TFileState::Damaged;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return TFileState::Damaged;
    values = doc.object();
    return TFileState::Valid;
}

// JSON numbers arrive as doubles, which hold every 32-bit integer exactly, so the range test and
// the cast lose nothing. 5.0 passes as 5; 5.5 and 2147483648 give no value.
std::optional<std::int32_t> AsInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(d);
}

// Undefined covers a missing file, a damaged one and an absent member alike. A member holding JSON
// null is not Undefined, so ValueExists reports it.
QJsonValue ReadValue(const std::string& file, const std::string& name) {
    QJsonObject values;
    if (file.empty() || ReadKeyFile(QString::fromStdString(file), values) != TFileState::Valid) return QJsonValue::Undefined;
    return values.value(QString::fromStdString(name));
}

// Puts a damaged file aside under a name that says so and is not taken.
bool KeepDamaged(const QString& path) {
    // Names are tried as ".damaged", ".damaged.2", ".damaged.3" and so on. The rename refuses to
    // overwrite, so a name taken in between makes it fail.
    QString aside = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = path + QStringLiteral(".damaged.") + QString::number(n);
    return QFile::rename(path, aside);
}

void WriteValue(const std::string& file, const std::string& name, const QJsonValue& value) {
    const QString path = QString::fromStdString(file);
    const std::string failure = Format("Failed to set data for '%s'", name);
    if (file.empty()) throw ERegistryException(failure);
    // One writer at a time: read, change one member, replace the file.
    QLockFile lock(path + QStringLiteral(".lock"));
    // The lock file lies beside the key's file, so the folder must exist already, which OpenKey
    // ensures when creating. The caller may block here for up to ten seconds; leaving the
    // function, also by an exception, releases the lock.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) throw ERegistryException(failure);
    QJsonObject values;
    // A missing file, or a damaged one now set aside, leaves the object empty, so the new file
    // starts with this one value.
    if (ReadKeyFile(path, values) == TFileState::Damaged && !KeepDamaged(path)) throw ERegistryException(failure);
    values.insert(QString::fromStdString(name), value);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw ERegistryException(failure);
    // The result needs no check here: after a failed write commit() returns false, and until it
    // succeeds the old file stays in place.
    out.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!out.commit()) throw ERegistryException(failure);
}

}  // namespace

std::string TRegistry::KeyFile(HKEY root, const std::string& key) {
    const QString folder = RootFolder(root);
    const QStringList parts = KeyParts(key);
    if (folder.isEmpty() || parts.isEmpty()) return {};
    return (folder + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".json")).toStdString();
}

bool TRegistry::KeyExists(const std::string& key) const {
    const std::string file = KeyFile(FRootKey, key);
    if (file.empty()) return false;
    // Cutting the five characters of ".json" turns the key's file path into the folder that would
    // hold its subkeys.
    const QString path = QString::fromStdString(file);
    // A key with values is a file; one with only subkeys is a folder.
    return QFileInfo(path).isFile() || QFileInfo(path.chopped(5)).isDir();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    CloseKey();
    const std::string file = KeyFile(FRootKey, key);
    if (file.empty()) return false;
    if (!canCreate && !KeyExists(key)) return false;
    // Only the parent folders are made, so a new key opened this way still fails KeyExists until a
    // value is written.
    if (canCreate && !QDir().mkpath(QFileInfo(QString::fromStdString(file)).absolutePath())) return false;
    FFile = file;
    return true;
}

bool TRegistry::ValueExists(const std::string& name) const { return !ReadValue(FFile, name).isUndefined(); }

// A missing value, a fraction and a boolean all come back as rdUnknown; ValueExists tells the
// first from the others.
TRegDataType TRegistry::GetDataType(const std::string& name) const {
    const QJsonValue v = ReadValue(FFile, name);
    if (v.isString()) return TRegDataType::rdString;
    if (AsInteger(v)) return TRegDataType::rdInteger;
    return TRegDataType::rdUnknown;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    const auto value = AsInteger(ReadValue(FFile, name));
    if (!value) throw ERegistryException(Format("Invalid data type for '%s'", name));
    return *value;
}

std::string TRegistry::ReadString(const std::string& name) const {
    const QJsonValue v = ReadValue(FFile, name);
    if (!v.isString()) throw ERegistryException(Format("Invalid data type for '%s'", name));
    return v.toString().toStdString();
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) { WriteValue(FFile, name, QJsonValue(value)); }

}  // namespace ringtide
