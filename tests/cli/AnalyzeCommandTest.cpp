// The analysis command through the built binary: its outputs and its one-line errors.
#include "pattern/RingPattern.h"
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ringtide {
namespace {

using testing::TRun;

TRun Analyze(const QStringList& args) { return testing::Ringtide(QStringList{"analyze"} + args); }

QString Render(const QTemporaryDir& dir, const QString& name, const QString& size, const QString& gamma) {
    QProcess p;
    const QString path = dir.filePath(name);
    p.start(QStringLiteral(RINGTIDE_EXECUTABLE), {"--size", size, "--gamma", gamma, "--output", path});
    p.waitForFinished(60000);
    return path;
}

TEST(AnalyzeCommand, MeasuresThePatternAsJsonTextAndPicture) {
    QTemporaryDir dir;
    // The pattern as Save As names it: the gamma comes from the name.
    const QString image = Render(dir, "ringtide-300x300-gamma-2.2.png", "300", "2.2");
    const TRun json = Analyze({image, "--json", "--report", dir.filePath("report.svg")});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    EXPECT_TRUE(json.Err.isEmpty());
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(json.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
    EXPECT_NEAR(o["scale"]["x"].toDouble(), 1.0, 1e-4);
    EXPECT_EQ(o["source"]["width"].toInt(), 300);
    for (const char* axis : {"horizontal", "vertical", "diagonal"}) {
        const QJsonArray curve = o["response"][axis].toArray();
        ASSERT_GT(curve.size(), 10) << axis;
        for (const auto& point : curve) EXPECT_NEAR(point.toArray()[1].toDouble(), 1.0, 0.02) << axis;
    }
    EXPECT_TRUE(o["mtf50"]["horizontal"].isNull());
    EXPECT_EQ(o["gamma"]["verdict"].toString(), "undetermined");
    EXPECT_DOUBLE_EQ(o["alias"].toDouble(), 0.0);
    QFile svg(dir.filePath("report.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray page = svg.readAll();
    EXPECT_TRUE(page.startsWith("<?xml") && page.contains("<svg") && page.trimmed().endsWith("</svg>"));

    const TRun text = Analyze({image, "--source", "300"});
    ASSERT_EQ(text.ExitCode, 0);
    EXPECT_TRUE(text.Out.contains("pixel centres")) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.contains("horizontal")) << text.Out.toStdString();
}

// Whatever the file is called, the description it carries gives the
// pattern's size and gamma, through ImageMagick's scaling too; an option
// still overrides it, and a name that says otherwise does not.
TEST(AnalyzeCommand, TheFilesDescriptionGivesSizeAndGamma) {
    QTemporaryDir dir;
    const QString renamed = dir.filePath("x.png");
    ASSERT_TRUE(QFile::rename(Render(dir, "ringtide-400x400-gamma-0.67.png", "400", "0.67"), renamed));
    const QString misnamed = dir.filePath("ringtide-400x400-gamma-2.2.png");
    ASSERT_TRUE(QFile::copy(renamed, misnamed));
    struct TCase {
        QString Image;
        QStringList Options;
        double Scale, Gamma;
    };
    std::vector<TCase> cases = {
        {renamed, {}, 1.0, 0.67},
        {misnamed, {}, 1.0, 0.67},
        {renamed, {"--gamma", "1.5"}, 1.0, 1.5},
    };
    if (QFile::exists("/usr/bin/convert")) {
        for (const char* name : {"half.png", "half.pgm"}) {
            QProcess convert;
            convert.start("/usr/bin/convert", {renamed, "-resize", "50%", dir.filePath(name)});
            ASSERT_TRUE(convert.waitForFinished(60000));
            ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
            cases.push_back({dir.filePath(name), {}, 0.5, 0.67});
        }
    } else {
        std::printf("/usr/bin/convert (ImageMagick) is not installed: its scaled copies are not measured\n");
    }
    for (const TCase& c : cases) {
        const std::string what = (QStringList{c.Image} + c.Options).join(' ').toStdString();
        const TRun run = Analyze(QStringList{c.Image, "--json"} + c.Options);
        ASSERT_EQ(run.ExitCode, 0) << what << ": " << run.Err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(run.Out).object();
        EXPECT_EQ(o["source"]["width"].toInt(), 400) << what;
        EXPECT_EQ(o["source"]["height"].toInt(), 400) << what;
        EXPECT_FALSE(o["source"]["estimated"].toBool()) << what;
        EXPECT_NEAR(o["scale"]["x"].toDouble(), c.Scale, 1e-3) << what;
        EXPECT_NEAR(o["gamma"]["pattern"].toDouble(), c.Gamma, 1e-3) << what;
        // A gamma given against the image is obeyed, and the one it fits named in one line.
        if (c.Options.contains("--gamma")) {
            EXPECT_EQ(o["gamma"]["fits"].toString(), "0.67") << what;
            EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
            EXPECT_TRUE(run.Err.contains("gamma 0.67, not the 1.5 given")) << run.Err.toStdString();
        }
    }
    // The text report does not call the description's gamma the name's.
    const TRun text = Analyze({misnamed});
    ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
    EXPECT_FALSE(text.Out.contains("from the file name")) << text.Out.toStdString();
}

// Without a description, a name or --gamma the pattern is still measured:
// its size estimated from the rings, its gamma found from the image.
TEST(AnalyzeCommand, NoGammaGivenIsNoRefusal) {
    QTemporaryDir dir;
    const QString bmp = Render(dir, "x.bmp", "300", "1.0");
    const TRun run = Analyze({bmp, "--json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.Out).object();
    EXPECT_TRUE(o["source"]["estimated"].toBool());
    EXPECT_NEAR(o["scale"]["x"].toDouble(), 1.0, 1e-3);
}

// A JPEG is measured with one warning line, and the JSON says it was lossy.
TEST(AnalyzeCommand, AJpegIsMeasuredWithAWarning) {
    QTemporaryDir dir;
    const QString png = Render(dir, "pattern.png", "300", "1.0");
    const QString jpeg = dir.filePath("pattern.jpg");
    ASSERT_TRUE(QImage(png).save(jpeg, "JPEG", 95));
    const TRun run = Analyze({jpeg, "--gamma", "1.0", "--json"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count('\n'), 1);
    EXPECT_TRUE(run.Err.contains("warning")) << run.Err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.Out).object();
    EXPECT_TRUE(o["lossy"].toBool());
    EXPECT_NEAR(o["scale"]["x"].toDouble(), 1.0, 1e-3);
}

TEST(AnalyzeCommand, EachErrorIsOneLineWithItsExitStatus) {
    QTemporaryDir dir;
    const QString pattern = Render(dir, "pattern.png", "200", "1.0");
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image\n");
    text.close();
    const QString flat = Render(dir, "flat.pgm", "5", "1.0");  // too small to measure
    QFile grey(dir.filePath("grey.pgm"));
    ASSERT_TRUE(grey.open(QIODevice::WriteOnly));
    grey.write("P5\n100 100\n255\n" + QByteArray(100 * 100, '\x80'));
    grey.close();
    QFile noise(dir.filePath("noise.pgm"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    QByteArray samples(160 * 160, 0);
    std::uint32_t seed = 7;
    for (auto& c : samples) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    noise.write("P5\n160 160\n255\n" + samples);
    noise.close();

    const struct {
        QStringList Args;
        int ExitCode;
        const char* Says = "";
    } cases[] = {
        {{}, 2},
        {{pattern, "--gamma"}, 2},
        {{pattern, "--gamma", "1.8"}, 2},
        {{pattern, "--gamma", "1.0", "--source", "3x3"}, 2},
        {{pattern, "--gamma", "1.0", "--frobnicate"}, 2},
        {{pattern, "--gamma", "1.0", "--report", dir.filePath("report.gif")}, 2},
        {{pattern, pattern, "--gamma", "1.0"}, 2, "to set several side by side, use 'Ringtide compare'"},
        {{dir.filePath("missing.png"), "--gamma", "1.0"}, 1},
        {{dir.path(), "--gamma", "1.0"}, 1},
        {{text.fileName(), "--gamma", "1.0"}, 1},
        {{flat, "--gamma", "1.0"}, 1},
        {{grey.fileName(), "--gamma", "1.0"}, 1},
        // Noise is said first to be no pattern, with the advice that fits.
        {{noise.fileName()}, 1, "does not look like the ring pattern"},
        {{noise.fileName(), "--gamma", "1.0"}, 1, "does not look like the ring pattern"},
        {{noise.fileName(), "--gamma", "1.0", "--source", "512"}, 1},
        {{pattern, "--gamma", "1.0", "--report", dir.filePath("no/such/folder/r.svg")}, 1},
    };
    for (const auto& c : cases) {
        const TRun run = Analyze(c.Args);
        const std::string what = c.Args.join(' ').toStdString();
        EXPECT_EQ(run.ExitCode, c.ExitCode) << what;
        EXPECT_TRUE(run.Out.isEmpty()) << what;
        EXPECT_EQ(run.Err.count('\n'), 1) << what << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Err.startsWith("Ringtide analyze: ")) << what << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Says)) << what << ": " << run.Err.toStdString();
        // Given a gamma, no advice to give one.
        if (c.Args.contains("--gamma")) {
            EXPECT_FALSE(run.Err.contains("give its gamma")) << what << ": " << run.Err.toStdString();
        }
    }
}

// A name from outside may hold control characters and bytes that are no
// UTF-8: the text shows them replaced, the JSON stays valid (controls
// escaped, the rest replaced), the page stays valid XML, error lines stay
// one line, and a baseline still finds the image by that name.
TEST(AnalyzeCommand, NamesThatAreNoTextAreShownReplacedAndEscaped) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // C0 controls, DEL, a C1 control (CSI) and U+202E, which turns the text after it around.
    const std::string name = folder + "/a\x01" "b\x1b[31m\x7f\u009b\u202e\xff-\xe2\x82.png";
    const std::string shown = folder + "/a\uFFFD" "b\uFFFD[31m\uFFFD\uFFFD\uFFFD\uFFFD-\uFFFD.png";  // as a person reads it
    const std::string json = folder + "/a\x01" "b\x1b[31m\x7f\u009b\u202e\uFFFD-\uFFFD.png";       // what JSON can carry
    ASSERT_EQ(std::rename(Render(dir, "plain.png", "200", "1.0").toStdString().c_str(), name.c_str()), 0);
    const auto valid = [](const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; };

    const TRun text = testing::RingtideBytes({"analyze", name});
    ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
    EXPECT_TRUE(text.Out.contains(("Ringtide analysis of " + shown + " (PNG").c_str())) << text.Out.toStdString();
    EXPECT_TRUE(valid(text.Out));
    for (const QByteArray& raw : {QByteArray("\x1b"), QByteArray("\x01"), QByteArray("\x7f"), QByteArray("\u009b"), QByteArray("\u202e")})
        EXPECT_FALSE(text.Out.contains(raw)) << raw.toHex().toStdString();

    const TRun analysis = testing::RingtideBytes({"analyze", name, "--json", "--report", folder + "/r\xff.svg"});
    ASSERT_EQ(analysis.ExitCode, 0) << analysis.Err.toStdString();
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(analysis.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << analysis.Out.toStdString();
    EXPECT_EQ(o["file"].toString(), QString::fromStdString(json));
    // In the JSON's text every one of them is an escape, so that showing the JSON shows them.
    for (const char* escape : {"\\u0001", "\\u001b", "\\u007f", "\\u009b", "\\u202e"})
        EXPECT_TRUE(analysis.Out.contains(escape)) << escape;
    for (const QByteArray& raw : {QByteArray("\x7f"), QByteArray("\u009b"), QByteArray("\u202e")})
        EXPECT_FALSE(analysis.Out.contains(raw)) << raw.toHex().toStdString();
    std::FILE* page = std::fopen((folder + "/r\xff.svg").c_str(), "rb");
    ASSERT_NE(page, nullptr);
    QFile pageFile;
    ASSERT_TRUE(pageFile.open(page, QIODevice::ReadOnly));
    QXmlStreamReader xml(pageFile.readAll());
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    pageFile.close();
    std::fclose(page);

    const TRun png = testing::RingtideBytes({"analyze", name, "--report", folder + "/r.png"});
    ASSERT_EQ(png.ExitCode, 0) << png.Err.toStdString();
    EXPECT_FALSE(QImage(dir.filePath("r.png")).isNull());

    // The comparison's text, JSON and baseline.
    const std::string other = dir.filePath("other.png").toStdString();
    ASSERT_TRUE(QFile::copy(Render(dir, "second.png", "200", "1.0"), QString::fromStdString(other)));
    const TRun compared = testing::RingtideBytes({"compare", name, other, "--json"});
    ASSERT_EQ(compared.ExitCode, 0) << compared.Err.toStdString();
    ASSERT_EQ(QJsonDocument::fromJson(compared.Out, &error).object()["reference"].toString(), QString::fromStdString(json));
    const TRun table = testing::RingtideBytes({"compare", name, other});
    EXPECT_TRUE(valid(table.Out) && !table.Out.contains('\x1b')) << table.Out.toStdString();
    {
        QFile baseline(dir.filePath("baseline.json"));
        ASSERT_TRUE(baseline.open(QIODevice::WriteOnly));
        baseline.write(compared.Out);
    }
    // In reverse order, so that only the names can pair them.
    const TRun again = testing::RingtideBytes({"compare", other, name, "--baseline", dir.filePath("baseline.json").toStdString()});
    EXPECT_EQ(again.ExitCode, 0) << again.Err.toStdString();

    // An error names the file on one line.
    const TRun missing = testing::RingtideBytes({"analyze", folder + "/gone\n\x1b[2J\xff.png"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Err.count('\n'), 1) << missing.Err.toStdString();
    EXPECT_TRUE(valid(missing.Err) && !missing.Err.contains('\x1b')) << missing.Err.toStdString();
}

// Past a file-size limit the report fails as a full disk would: one line,
// exit status 1, no temporary file; the signal the limit raises ends nothing.
TEST(AnalyzeCommand, AFileSizeLimitFailsTheReportCleanly) {
    QTemporaryDir dir;
    const QString image = Render(dir, "pattern.png", "200", "1.0");
    for (const char* name : {"report.svg", "report.png"}) {
        SCOPED_TRACE(name);
        const QString report = dir.filePath(name);
        const TRun run = testing::Ringtide({"analyze", image, "--report", report}, QProcessEnvironment::systemEnvironment(), [] {
            const rlimit limit{4000, 4000};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
        });
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.startsWith("Ringtide analyze: ") && run.Err.contains(": File too large\n")) << run.Err.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pattern.png")});
    }
}

// Interrupted while it writes its report, the command removes the report's
// temporary file and ends as the signal would. The PNG page is drawn into
// the open temporary file, which gives the test time to stop it there.
TEST(AnalyzeCommand, InterruptedItLeavesNoTemporaryReport) {
    QTemporaryDir dir;
    const QString image = Render(dir, "pattern.png", "200", "1.0");
    const auto temporaries = [&] { return QDir(dir.path()).entryList({QStringLiteral(".report.png.*.tmp")}, QDir::Files | QDir::Hidden); };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        bool caught = false;
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
            QFile::remove(dir.filePath("report.png"));
            std::string program = RINGTIDE_EXECUTABLE, command = "analyze", file = image.toStdString(), option = "--report",
                        report = dir.filePath("report.png").toStdString();
            char* argv[] = {program.data(), command.data(), file.data(), option.data(), report.data(), nullptr};
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
            // Until the temporary file is there, or the command has ended
            // (left unreaped, so that the signals below cannot reach another).
            const auto ended = [pid] {
                siginfo_t info{};
                return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
            };
            while (temporaries().isEmpty() && !ended()) usleep(1000);
            kill(pid, SIGSTOP);
            int status = 0;
            waitpid(pid, &status, WUNTRACED);
            if (!WIFSTOPPED(status)) continue;  // it ended before it could be caught
            caught = !temporaries().isEmpty();
            kill(pid, signal);
            kill(pid, SIGCONT);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!caught) continue;
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pattern.png")});
        }
        ASSERT_TRUE(caught) << "never caught while writing its report";
    }
}

}  // namespace
}  // namespace ringtide
