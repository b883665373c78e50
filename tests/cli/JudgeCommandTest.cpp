// The judge command through the built binary: real scalers, arguments passed whole, every exit status, nothing left behind.
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ringtide {
namespace {

using testing::TRun;

// Debian's Python, which has Pillow; another python3 may come first on PATH.
const QString Python = QStringLiteral("/usr/bin/python3");

// A private folder for the judge's temporary files, to see that none stay.
struct TJudge {
    QTemporaryDir Temp;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    TJudge() { Env.insert("TMPDIR", Temp.path()); }
    TRun Run(const QStringList& args) const { return testing::Ringtide(QStringList{"judge"} + args, Env); }
    QStringList Left() const { return QDir(Temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
};

QJsonObject Json(const TRun& run) {
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(run.Out, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    return o;
}

// ImageMagick and Pillow as people run them; the figures and the working
// space decide which expectations hold, and the exit status says so.
TEST(JudgeCommand, RealScalersAreMeasuredAndHeldToExpectations) {
    const QStringList pillowLanczos = {Python, "-c",
                                       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                       "im.resize((im.width // 2, im.height // 2), Image.LANCZOS).save(sys.argv[2])",
                                       "{in}", "{out}"};
    const QStringList boxInGamma = {"/usr/bin/convert", "{in}", "-filter", "Box", "-resize", "50%", "{out}"};
    const QStringList triangleInLinear = {"/usr/bin/convert", "{in}", "-colorspace", "RGB", "-filter", "Triangle",
                                          "-resize", "50%", "-colorspace", "sRGB", "{out}"};
    struct TCase {
        const char* Name;
        QStringList Scaler;
        QStringList Expectations;
        int Status;
        std::vector<const char*> Unmet;  // lines expected on standard error
        int Lines;                       // how many unmet lines in all (one per axis)
    };
    const std::vector<TCase> cases = {
        {"box in gamma space", boxInGamma, {"--expect", "gamma", "--min-mtf50", "0.45"}, 0, {}, 0},
        {"box aliases", boxInGamma, {"--max-alias", "0.2", "--expect", "linear"}, 3, {"--max-alias 0.2: alias 0.4", "--expect linear: the working space is gamma"}, 2},
        {"triangle in linear light", triangleInLinear, {"--expect", "linear", "--max-alias", "0.2", "--min-response", "0.2:0.8"}, 0, {}, 0},
        {"triangle is soft", triangleInLinear, {"--min-mtf50", "0.48", "--max-response=0.4:0.5"}, 3, {"--min-mtf50 0.48: MTF50 horizontal 0.4", "--max-response 0.4:0.5: A horizontal at 0.4 0.5"}, 4},
        {"Pillow's Lanczos sharpens", pillowLanczos, {"--min-mtf50", "0.45", "--max-response", "0.25:1.0"}, 3, {"--max-response 0.25:1.0: A horizontal at 0.25 1.0"}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TJudge judge;
        const TRun run = judge.Run(QStringList{"--json"} + c.Expectations + QStringList{"--"} + c.Scaler);
        EXPECT_EQ(run.ExitCode, c.Status) << run.Err.toStdString();
        const QJsonObject o = Json(run);
        EXPECT_NEAR(o["scale"]["x"].toDouble(), 0.5, 1e-3);
        EXPECT_EQ(o["source"]["width"].toInt(), 512);
        EXPECT_EQ(o["source"]["from"].toString(), "option");
        EXPECT_EQ(o["gamma"]["pattern_text"].toString(), "2.2");
        // The report names the scaler's command as typed, not the temporary files.
        EXPECT_TRUE(o["file"].toString().contains("{in}")) << o["file"].toString().toStdString();
        for (const char* unmet : c.Unmet) EXPECT_TRUE(run.Err.contains(QByteArray("judge: not met: ") + unmet)) << unmet << "\n" << run.Err.toStdString();
        EXPECT_EQ(run.Err.count("not met"), c.Lines) << run.Err.toStdString();
        // The JSON records each expectation as given, met or not, with what fell short.
        std::vector<std::pair<QString, QString>> given;
        for (qsizetype k = 0; k < c.Expectations.size(); ++k) {
            const QString& a = c.Expectations[k];
            given.emplace_back(a.contains('=') ? a.section('=', 0, 0) : a, a.contains('=') ? a.section('=', 1) : c.Expectations[++k]);
        }
        const QJsonArray expectations = o["expectations"].toArray();
        ASSERT_EQ(expectations.size(), static_cast<qsizetype>(given.size()));
        int shortfalls = 0;
        for (qsizetype k = 0; k < expectations.size(); ++k) {
            const QJsonObject e = expectations[k].toObject();
            const auto& [option, value] = given[static_cast<std::size_t>(k)];
            EXPECT_EQ(e["option"].toString(), option);
            EXPECT_EQ(e["value"].toString(), value);
            const QJsonArray notMet = e["not_met"].toArray();
            EXPECT_EQ(e["met"].toBool(), notMet.isEmpty());
            EXPECT_EQ(e["met"].toBool(), !run.Err.contains((" not met: " + option + " " + value + ":").toUtf8())) << option.toStdString();
            shortfalls += static_cast<int>(notMet.size());
        }
        EXPECT_EQ(shortfalls, c.Lines);
        EXPECT_EQ(judge.Left(), QStringList{});
    }
}

// The scaler gets every argument whole, as given (no shell expands, splits
// or unquotes them), with {in} and {out} replaced inside words too; it reads
// nothing, and what it prints goes to standard error, not into the JSON.
TEST(JudgeCommand, TheScalerGetsItsArgumentsWholeAndNoInput) {
    const TJudge judge;
    QTemporaryDir dir;
    const QString record = dir.filePath("argv.json");
    const QString script =
        "import json, sys\n"
        "from PIL import Image\n"
        "data = sys.stdin.read()\n"
        "print('scaler speaking')\n"
        "json.dump({'argv': sys.argv[1:], 'stdin': data}, open(sys.argv[1], 'w'))\n"
        "Image.open(sys.argv[-2]).save(sys.argv[-1].split('=', 1)[1])\n";
    const QStringList odd = {"two words", "it's \"quoted\"", "$HOME", "*", "`true`; rm -rf x", "a\\b", ""};
    const TRun run = judge.Run(QStringList{"--size", "200x150", "--gamma", "1", "--json", "--", Python, "-c", script, record} + odd +
                               QStringList{"{in}", "--to={out.pgm}"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("scaler speaking"));
    const QJsonObject o = Json(run);
    EXPECT_EQ(o["source"]["width"].toInt(), 200);
    EXPECT_EQ(o["source"]["height"].toInt(), 150);
    EXPECT_EQ(o["format"].toString(), "PGM");
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(seen["stdin"].toString(), "");
    const QJsonArray argv = seen["argv"].toArray();
    ASSERT_EQ(argv.size(), odd.size() + 3);
    for (qsizetype i = 0; i < odd.size(); ++i) EXPECT_EQ(argv[i + 1].toString(), odd[i]);
    const QString in = argv[odd.size() + 1].toString(), out = argv[odd.size() + 2].toString();
    EXPECT_TRUE(in.startsWith(judge.Temp.path()) && in.endsWith("ringtide-200x150-gamma-1.0.png")) << in.toStdString();
    EXPECT_TRUE(out.startsWith("--to=" + judge.Temp.path()) && out.endsWith(".pgm")) << out.toStdString();
    EXPECT_EQ(judge.Left(), QStringList{});
}

// A scaler that fails, is killed, hangs, writes nothing or writes no image,
// or cannot be started: exit status 1 and one line naming what happened. A
// wrong command line: 2, before anything runs. No temporary file stays.
TEST(JudgeCommand, FailuresAndWrongCommandLinesHaveTheirStatusAndWords) {
    struct TCase {
        QStringList Args;
        int Status;
        const char* Words;
    };
    const std::vector<TCase> cases = {
        {{"--", "false", "{in}", "{out}"}, 1, "the scaler failed: false exited with status 1"},
        {{"--", "sh", "-c", "kill -SEGV $$", "sh", "{in}", "{out}"}, 1, "the scaler failed: sh was ended by signal 11"},
        {{"--timeout", "0.5", "--", "sh", "-c", "sleep 60", "sh", "{in}", "{out}"}, 1, "sh did not finish within 0.5 seconds"},
        {{"--", "true", "{in}", "{out}"}, 1, "the scaler wrote nothing: true made no file {out}"},
        {{"--", "sh", "-c", "echo text > \"$1\"", "sh", "{out.bmp}", "{in}"}, 1, "the scaler's output cannot be measured: {out}: not an image"},
        {{"--", "cp", "/dev/null", "{in}", "{out}"}, 1, "the scaler failed: cp exited with status 1"},
        // Read only as a file: a pipe nobody writes to would wait for ever.
        {{"--", "sh", "-c", "mkfifo \"$1\"", "sh", "{out}", "{in}"}, 1, "cannot be measured: {out}: not a regular file but a pipe"},
        {{"--", "sh", "-c", "ln -s /dev/zero \"$1\"", "sh", "{out}", "{in}"}, 1, "cannot be measured: {out}: not a regular file but a device"},
        {{"--", "", "{in}", "{out}"}, 2, "the scaler's name is empty"},
        {{"--", "no-such-scaler-anywhere", "{in}", "{out}"}, 1, "cannot run no-such-scaler-anywhere: No such file or directory"},
        {{"--", "sh", "-c", "cp \"$1\" \"$2\"", "sh", "{in}", "{out}", "--flat"}, 0, ""},
        {{"cp", "{in}", "{out}"}, 2, "unexpected argument 'cp': the scaler's command goes after --"},
        {{"convert", "{in}", "-resize", "50%", "{out}"}, 2, "unknown option '-resize' after 'convert': the scaler's command goes after --"},
        {{"--"}, 2, "no scaler"},
        {{"--", "cp", "{in}", "x.png"}, 2, "do not name {out}"},
        {{"--", "cp", "x.png", "{out}"}, 2, "do not name {in}"},
        {{"--", "cp", "{in}", "{out.tif}"}, 2, "cannot measure a scaler's .tif output"},
        {{"--", "cp", "{in}", "{out.bmp}", "{out}"}, 2, "ask for two outputs"},
        {{"--expect", "sharp", "--", "cp", "{in}", "{out}"}, 2, "give linear or gamma"},
        {{"--min-response", "0.3", "--", "cp", "{in}", "{out}"}, 2, "give F:A"},
        {{"--max-alias", "-1", "--", "cp", "{in}", "{out}"}, 2, "give 0 or more"},
        {{"--size", "4", "--", "cp", "{in}", "{out}"}, 2, "invalid size '4'"},
        {{"--report", "x.txt", "--", "cp", "{in}", "{out}"}, 2, "name it .svg or .png"},
        {{"--frobnicate", "--", "cp", "{in}", "{out}"}, 2, "unknown option '--frobnicate'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TJudge judge;
        const TRun run = judge.Run(c.Args);
        EXPECT_EQ(run.ExitCode, c.Status) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Words)) << run.Err.toStdString();
        if (c.Status != 0) {
            EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        }
        // A scaler's command before "--" is shown where it belongs.
        EXPECT_EQ(run.Err.contains("\nUsage: Ringtide judge "), QByteArray(c.Words).contains("goes after --")) << run.Err.toStdString();
        EXPECT_EQ(judge.Left(), QStringList{});
    }
}

// A folder beside the judge's with a file in it, which nothing the scaler
// does to the judge's folder may cost.
struct TVictim {
    QTemporaryDir Dir;
    QString File = Dir.filePath("keep.txt");
    TVictim() {
        QFile f(File);
        if (f.open(QIODevice::WriteOnly)) f.write("kept");
    }
    bool Whole() const {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) && f.readAll() == "kept" &&
               QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{"keep.txt"};
    }
};

// The clean-up removes what lies in the judge's folder and nothing else:
// links in it go themselves, never what they lead to; a folder put in the
// place of its own (here a link to another) is left alone and said.
TEST(JudgeCommand, ItsCleanUpRemovesNothingOutsideItsFolder) {
    struct TCase {
        const char* Name;
        const char* Script;  // $1 {in}, $2 {out}, $3 the victim's folder
        int Status;
        const char* Words;
        bool Clean;
    };
    const TCase cases[] = {
        {"links inside to the victim", "cp \"$1\" \"$2\"; d=$(dirname \"$1\"); ln -s \"$3\" \"$d/folder\"; ln -s \"$3/keep.txt\" \"$d/file\"; "
         "mkdir \"$d/sub\"; ln -s \"$3\" \"$d/sub/\"", 0, "", true},
        {"the folder replaced by a link", "cp \"$1\" \"$2\"; d=$(dirname \"$1\"); mv \"$d\" \"$d.moved\"; ln -s \"$3\" \"$d\"", 1,
         "no longer the folder made here; left alone", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TJudge judge;
        const TVictim victim;
        const TRun run = judge.Run({"--", "sh", "-c", c.Script, "sh", "{in}", "{out}", victim.Dir.path()});
        EXPECT_EQ(run.ExitCode, c.Status) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Words)) << run.Err.toStdString();
        EXPECT_TRUE(victim.Whole());
        if (c.Clean) {
            EXPECT_EQ(judge.Left(), QStringList{});
        }
    }
}

// What the scaler made read-only or unreadable is made writable and goes;
// what cannot go (a file system mounted in the folder) is said on standard
// error, by name and reason.
TEST(JudgeCommand, ReadOnlyEntriesGoAndWhatCannotGoIsSaid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the judge as another user and to mount; CI runs as root";
    {
        const TJudge judge;
        ASSERT_EQ(chown(QFile::encodeName(judge.Temp.path()).constData(), 65534, 65534), 0);
        const char* script = "cp \"$1\" \"$2\"; d=$(dirname \"$1\"); mkdir -p \"$d/ro/deeper\" \"$d/none\"; touch \"$d/ro/deeper/f\" \"$d/none/f\"; "
                             "chmod 500 \"$d/ro/deeper\" \"$d/ro\"; chmod 0 \"$d/none\"; chmod 500 \"$d\"";
        const TRun run = testing::Ringtide({"judge", "--", "sh", "-c", script, "sh", "{in}", "{out}"}, judge.Env, [] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        });
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_FALSE(run.Err.contains("cannot remove")) << run.Err.toStdString();
        EXPECT_EQ(judge.Left(), QStringList{});
    }
    const TJudge judge;
    const char* script = "cp \"$1\" \"$2\"; d=$(dirname \"$1\"); mkdir \"$d/mounted\"; mount -t tmpfs none \"$d/mounted\"; touch \"$d/mounted/f\"";
    const TRun run = testing::Ringtide({"judge", "--", "sh", "-c", script, "sh", "{in}", "{out}"}, judge.Env, [] {
        // A mount namespace of its own, gone with the judge.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(99);
    });
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(QRegularExpression("judge: cannot remove [^\n]*/ringtide-judge\\.[^/]*/mounted: Device or resource busy\n")
                    .match(QString::fromUtf8(run.Err))
                    .hasMatch())
        << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("mounted/f")) << run.Err.toStdString();
}

// A reader that goes away fails the write, which is said; the folder goes.
TEST(JudgeCommand, AClosedOutputIsAWriteErrorAndTheFolderGoes) {
    const TJudge judge;
    const TRun run = testing::Ringtide({"judge", "--json", "--", "cp", "{in}", "{out}"}, judge.Env, [] {
        int ends[2];
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], 1) != 1) _exit(99);
        close(ends[1]);
    });
    EXPECT_EQ(run.ExitCode, 1) << "ended by a signal";
    EXPECT_TRUE(run.Err.contains("judge: write error: Broken pipe")) << run.Err.toStdString();
    EXPECT_EQ(judge.Left(), QStringList{});
}

// What the scaler started and left running when it ended is ended with it,
// even a process that made a session of its own.
TEST(JudgeCommand, WhatTheScalerLeavesRunningIsEnded) {
    const TJudge judge;
    QTemporaryDir dir;
    const QString marker = dir.filePath("pid");
    // The session leader tells its own number before it sleeps; the scaler
    // waits for that, then writes its output and ends.
    const TRun run = judge.Run({"--", "sh", "-c",
                                "setsid sh -c 'echo $$ > \"$0\"; exec sleep 300' \"$3\" </dev/null >/dev/null 2>&1 & "
                                "while [ ! -s \"$3\" ]; do sleep 0.1; done; cp \"$1\" \"$2\"",
                                "sh", "{in}", "{out}", marker});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t left = static_cast<pid_t>(file.readAll().trimmed().toInt());
    ASSERT_GT(left, 0);
    QElapsedTimer clock;
    clock.start();
    while (kill(left, 0) == 0 && clock.elapsed() < 20000) {
        pollfd none{};
        poll(&none, 0, 5);
    }
    const bool running = kill(left, 0) == 0;
    if (running) kill(left, SIGKILL);
    EXPECT_FALSE(running) << "the scaler's session leader still runs";
}

pid_t Start(const std::vector<std::string>& args, const std::string& tmpdir) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"TMPDIR=" + tmpdir, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t reset;
    sigemptyset(&reset);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&reset, s);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Interrupted while the scaler runs, the judge ends the scaler (and what it
// started), removes the pattern and the scaler's files, and ends as the
// signal would.
TEST(JudgeCommand, InterruptedItLeavesNoTemporaryFileAndNoScaler) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir temp, dir;
        const std::string marker = dir.filePath("scaler.pid").toStdString();
        // The scaler writes a file of its own beside {out}, starts a
        // grandchild, tells its number, and waits.
        const std::string script = "cp \"$1\" \"$2.part\"; sleep 300 & echo $! > \"$3.tmp\"; mv \"$3.tmp\" \"$3\"; wait";
        const pid_t judge = Start({RINGTIDE_EXECUTABLE, "judge", "--", "sh", "-c", script, "sh", "{in}", "{out}", marker},
                                  temp.path().toStdString());
        ASSERT_GT(judge, 0);
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(QString::fromStdString(marker)) && clock.elapsed() < 120000 && waitpid(judge, nullptr, WNOHANG) == 0) {
            pollfd none{};
            poll(&none, 0, 5);
        }
        QFile file(QString::fromStdString(marker));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the scaler never started";
        const pid_t sleeper = static_cast<pid_t>(file.readAll().trimmed().toInt());
        ASSERT_GT(sleeper, 0);
        EXPECT_FALSE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        kill(judge, signal);
        int status = 0;
        ASSERT_EQ(waitpid(judge, &status, 0), judge);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        // The grandchild is gone: killed, and reaped by the system.
        clock.restart();
        while (kill(sleeper, 0) == 0 && clock.elapsed() < 20000) {
            pollfd none{};
            poll(&none, 0, 5);
        }
        EXPECT_NE(kill(sleeper, 0), 0) << "the scaler's child still runs";
    }
}

}  // namespace
}  // namespace ringtide
