// The compare command through the built binary: three filters ranked, the page, the JSON, and changes against a baseline.
#include "tests/cli/CommandLineRun.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

namespace ringtide {
namespace {

using testing::TRun;

TRun Compare(const QStringList& args) { return testing::Ringtide(QStringList{"compare"} + args); }

// The pattern reduced to half by three of ImageMagick's filters, whose
// order is known: the box keeps most and aliases most, the Gaussian blurs
// most and aliases least, the triangle lies between.
class CompareCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        const QString pattern = Dir->filePath("pattern.png");
        ASSERT_EQ(QProcess::execute(RINGTIDE_EXECUTABLE, {"--size", "512", "--gamma", "2.2", "--output", pattern}), 0);
        for (const char* filter : {"Box", "Triangle", "Gaussian"})
            ASSERT_EQ(QProcess::execute("/usr/bin/convert", {pattern, "-filter", filter, "-resize", "50%", Image(filter)}), 0);
    }
    static void TearDownTestSuite() { delete Dir; }
    static QString Image(const char* filter) { return Dir->filePath(QString(filter).toLower() + ".png"); }
    static QStringList Images() { return {Image("Triangle"), Image("Box"), Image("Gaussian")}; }
    static QTemporaryDir* Dir;
};
QTemporaryDir* CompareCommand::Dir = nullptr;

TEST_F(CompareCommand, RanksThreeFiltersAndDrawsOnePage) {
    const QString svg = Dir->filePath("page.svg"), png = Dir->filePath("page.png");
    const TRun json = Compare(Images() + QStringList{"--json", "--report", svg});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(json.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
    const QJsonArray images = o["images"].toArray();
    ASSERT_EQ(images.size(), 3);
    // Each entry is what analyze --json says of that file, with its name.
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QJsonObject entry = images[i].toObject();
        EXPECT_EQ(entry["file"].toString(), Images()[i]);
        const TRun single = testing::Ringtide({"analyze", Images()[i], "--json"});
        ASSERT_EQ(single.ExitCode, 0);
        EXPECT_EQ(entry, QJsonDocument::fromJson(single.Out).object()) << Images()[i].toStdString();
    }
    const auto alias = [&](int i) { return images[i].toObject()["alias"].toDouble(); };
    const auto mtf50 = [&](int i) { return images[i].toObject()["mtf50"].toObject()["horizontal"].toDouble(); };
    // Triangle (0), box (1), Gaussian (2): alias box > triangle > Gaussian,
    // sharpness the other way round (the box stays above half to the limit).
    EXPECT_GT(alias(1), alias(0));
    EXPECT_GT(alias(0), alias(2));
    EXPECT_TRUE(images[1].toObject()["mtf50"].toObject()["horizontal_stays_above"].toBool());
    EXPECT_GT(mtf50(0), mtf50(2));
    // Ranked by error, which counts the Gaussian's loss and the box's false
    // rings alike: the triangle between them first. By alias or by MTF50
    // when asked.
    EXPECT_EQ(o["ranked_by"].toString(), "error");
    EXPECT_EQ(o["ranking"].toArray(), QJsonArray({Image("Triangle"), Image("Gaussian"), Image("Box")}));
    const QJsonArray errors = o["error"].toArray();
    ASSERT_EQ(errors.size(), 3);
    EXPECT_LT(errors[0].toDouble(), errors[2].toDouble());
    EXPECT_LT(errors[2].toDouble(), errors[1].toDouble());
    const struct {
        const char* By;
        QJsonArray Ranking;
    } orders[] = {{"alias", {Image("Gaussian"), Image("Triangle"), Image("Box")}}, {"mtf50", {Image("Box"), Image("Triangle"), Image("Gaussian")}}};
    for (const auto& order : orders) {
        const TRun ranked = Compare(Images() + QStringList{"--json", "--rank-by", order.By});
        ASSERT_EQ(ranked.ExitCode, 0) << ranked.Err.toStdString();
        const QJsonObject r = QJsonDocument::fromJson(ranked.Out).object();
        EXPECT_EQ(r["ranked_by"].toString(), order.By);
        EXPECT_EQ(r["ranking"].toArray(), order.Ranking) << order.By;
    }

    // The page: well-formed, each image named, and drawn as PNG too.
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray page = file.readAll();
    QXmlStreamReader xml(page);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    for (const char* name : {"triangle.png", "box.png", "gaussian.png"}) EXPECT_TRUE(page.contains(name)) << name;
    // Drawn by the window module's Qt, loaded for the purpose. In the
    // sanitizers' build LeakSanitizer's check at the end of such a process
    // crashes in its own tracer ("Tracer caught signal 11"); the drawing's
    // leaks are checked by the window's tests, which link Qt directly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    const TRun drawn = testing::Ringtide(QStringList{"compare"} + Images() + QStringList{"--report", png}, env);
    ASSERT_EQ(drawn.ExitCode, 0) << drawn.Err.toStdString();
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 600);
    EXPECT_NE(picture.pixel(picture.width() / 4, picture.height() / 4), picture.pixel(0, 0)) << "a blank page";

    // The table: the ranked rows, and the differences to the first image.
    const TRun text = Compare(Images());
    ASSERT_EQ(text.ExitCode, 0);
    EXPECT_LT(text.Out.indexOf("gaussian.png   "), text.Out.indexOf("box.png   ")) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.contains("Ranked by error")) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.contains("vs #1")) << text.Out.toStdString();
}

// Against its own JSON nothing changed; with one figure moved beyond the
// tolerance that figure is named and the status is 3; within it, not. A
// baseline that is no such JSON is an error.
TEST_F(CompareCommand, BaselineNamesWhatChanged) {
    const TRun first = Compare(Images() + QStringList{"--json"});
    ASSERT_EQ(first.ExitCode, 0);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(Dir->filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    };
    QJsonObject edited = QJsonDocument::fromJson(first.Out).object();
    QJsonArray images = edited["images"].toArray();
    QJsonObject box = images[1].toObject();
    const double alias = box["alias"].toDouble();
    box["alias"] = alias - 0.05;
    images[1] = box;
    edited["images"] = images;
    const QString same = write("same.json", first.Out), moved = write("moved.json", QJsonDocument(edited).toJson());

    const TRun unchanged = Compare(Images() + QStringList{"--baseline", same});
    EXPECT_EQ(unchanged.ExitCode, 0) << unchanged.Err.toStdString();
    EXPECT_FALSE(unchanged.Err.contains("changed:")) << unchanged.Err.toStdString();

    const TRun changed = Compare(Images() + QStringList{"--baseline", moved});
    EXPECT_EQ(changed.ExitCode, 3) << changed.Err.toStdString();
    EXPECT_EQ(changed.Err.count("changed:"), 1) << changed.Err.toStdString();
    EXPECT_TRUE(changed.Err.contains("box.png: alias")) << changed.Err.toStdString();

    const TRun tolerated = Compare(Images() + QStringList{"--baseline", moved, "--tolerance", "0.06"});
    EXPECT_EQ(tolerated.ExitCode, 0) << tolerated.Err.toStdString();

    // From a pipe, as standard input or by its name: read as a stream.
    for (const char* name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        QProcess p;
        p.start(RINGTIDE_EXECUTABLE, QStringList{"compare"} + Images() + QStringList{"--baseline", name});
        ASSERT_TRUE(p.waitForStarted());
        p.write(QJsonDocument(edited).toJson());
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 3) << err.toStdString();
        EXPECT_TRUE(err.contains("box.png: alias")) << err.toStdString();
    }

    for (const QByteArray& bad : {QByteArray("{\"images\": [1, 2"), QByteArray("not json"), QByteArray()}) {
        const TRun broken = Compare(Images() + QStringList{"--baseline", write("bad.json", bad)});
        EXPECT_EQ(broken.ExitCode, 1) << bad.toStdString();
        EXPECT_EQ(broken.Err.count('\n'), 1) << broken.Err.toStdString();
    }
    const TRun missing = Compare(Images() + QStringList{"--baseline", Dir->filePath("none.json")});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Out.isEmpty());
}

TEST_F(CompareCommand, WrongCommandLinesAndUnreadableImages) {
    struct TCase {
        QStringList Args;
        int Status;
        const char* Words;
    };
    const std::vector<TCase> cases = {
        {{}, 2, "no images"},
        {{Image("Box"), "--tolerance", "0.1"}, 2, "--tolerance needs --baseline"},
        {{Image("Box"), "--report", "x.bmp"}, 2, "name it .svg or .png"},
        {{Image("Box"), "--gamma", "3"}, 2, "invalid gamma '3'"},
        {{Image("Box"), "--rank-by", "sharpness"}, 2, "give error, alias or mtf50"},
        {{Image("Box"), Dir->filePath("none.png")}, 1, "none.png"},
        {{Image("Box"), Dir->filePath("pattern.png") + "x"}, 1, "No such file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = Compare(c.Args);
        EXPECT_EQ(run.ExitCode, c.Status);
        EXPECT_TRUE(run.Err.contains(c.Words)) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

}  // namespace
}  // namespace ringtide
