// Temporary per-user and per-machine settings folders for one test.
#pragma once

#include "settings/RegistryVariables.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace ringtide::testing {

// Points the XDG settings variables at folders inside a temporary directory for as long as the
// object lives, and puts back the environment and the two registry location globals at the end.
// All four are state of the whole process, so two of these objects must be nested, not
// interleaved.
class TConfigFolders {
public:
    TConfigFolders()
        : FOldHome(qgetenv("XDG_CONFIG_HOME")), FOldDirs(qgetenv("XDG_CONFIG_DIRS")),
          FOldCompany(RegistryCompanyKey), FOldRoot(RegistryRootKey) {
        // Set here rather than in the initializer list because FDir is declared, and so
        // constructed, after User and Machine.
        User = FDir.filePath(QStringLiteral("user"));
        Machine = FDir.filePath(QStringLiteral("machine"));
        qputenv("XDG_CONFIG_HOME", User.toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (Machine + QStringLiteral(":/nonexistent")).toLocal8Bit());
    }
    ~TConfigFolders() {
        // A variable that was unset comes back as an empty string, which the XDG rules treat
        // alike. FDir removes its folders only after this body has run.
        qputenv("XDG_CONFIG_HOME", FOldHome);
        qputenv("XDG_CONFIG_DIRS", FOldDirs);
        RegistryCompanyKey = FOldCompany;
        RegistryRootKey = FOldRoot;
    }
    TConfigFolders(const TConfigFolders&) = delete;
    TConfigFolders& operator=(const TConfigFolders&) = delete;

    // This test program's own settings file under the user root.
    QString ProgramFile() const { return User + QStringLiteral("/Arlen K Voss/ringtide_tests.json"); }

    static void Write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A missing file reads as no bytes, which parse to an empty object.
    static QJsonObject ReadObject(const QString& path) { return QJsonDocument::fromJson(Read(path)).object(); }

    QString User;
    QString Machine;

private:
    QTemporaryDir FDir;
    QByteArray FOldHome, FOldDirs;
    std::string FOldCompany;
    HKEY FOldRoot;
};

}  // namespace ringtide::testing
