// Running the built binary from the command-line tests, and the pattern it must write.
#pragma once

#include "pattern/RingPattern.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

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
