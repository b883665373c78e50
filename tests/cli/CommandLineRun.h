// Running the built binary from the command-line tests, and the pattern it must write.
#pragma once

#include "pattern/RingPattern.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ringtide::testing {

struct TRun {
    int ExitCode = -1;
    QByteArray Out, Err;
};

// The program with these arguments, to its end; ExitCode -1 when it did not end normally.
inline TRun Ringtide(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     std::function<void()> inChild = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (inChild) p.setChildProcessModifier(inChild);
    p.start(QStringLiteral(RINGTIDE_EXECUTABLE), args);
    TRun run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return run;
    run.ExitCode = p.exitCode();
    run.Out = p.readAllStandardOutput();
    run.Err = p.readAllStandardError();
    return run;
}

// The program with arguments given as bytes, for names that are no UTF-8,
// which QProcess cannot pass; standard output and error through files.
inline TRun RingtideBytes(const std::vector<std::string>& args) {
    TRun run;
    char outName[] = "/tmp/ringtide-out-XXXXXX", errName[] = "/tmp/ringtide-err-XXXXXX";
    const int out = mkstemp(outName), err = mkstemp(errName);
    std::vector<std::string> argv{RINGTIDE_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    int status = 0;
    if (out >= 0 && err >= 0 && posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (const auto& [fd, name, bytes] : {std::tuple{out, outName, &run.Out}, std::tuple{err, errName, &run.Err}}) {
        if (fd < 0) continue;
        char chunk[65536];
        for (ssize_t n; (n = pread(fd, chunk, sizeof chunk, bytes->size())) > 0;) bytes->append(chunk, static_cast<qsizetype>(n));
        close(fd);
        std::remove(name);
    }
    return run;
}

// The pattern by the extended-precision definition, w x h, top row first.
inline std::vector<std::uint8_t> Expected(int w, int h, int gammaIndex) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    DrawRingPattern(RingGeometry(w, h), MakeGammaTable(GammaExponent(gammaIndex)),
                    [&](int r) { return pixels.data() + static_cast<std::ptrdiff_t>(r) * w; }, nullptr, TRingMethod::Exact);
    return pixels;
}

// The pixels of a binary PGM file, top row first; empty when it is not a w x h
// 8-bit one. Comment lines after the magic number (the pattern's
// description) are passed over.
inline std::vector<std::uint8_t> DecodePgm(const QByteArray& b, int w, int h) {
    if (!b.startsWith("P5\n")) return {};
    qsizetype at = 3;
    while (at < b.size() && b[at] == '#') {
        const qsizetype end = b.indexOf('\n', at);
        if (end < 0) return {};
        at = end + 1;
    }
    const QByteArray header = QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    if (b.mid(at, header.size()) != header || b.size() != at + header.size() + static_cast<qsizetype>(w) * h) return {};
    return {b.begin() + at + header.size(), b.end()};
}

}  // namespace ringtide::testing
