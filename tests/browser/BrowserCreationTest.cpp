// Creating the browser host raises TEmbeddedWBError when the engine cannot
// start, instead of the engine ending the program. The engine starts once
// a process, so each case runs in a program of its own, the probe.
#include "BrowserTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

Outcome RunProbe(const QProcessEnvironment &environment, const QStringList &arguments = {})
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(BROWSER_PROBE, arguments);
    Outcome outcome;
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished(5000);
        return outcome;
    }
    outcome.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    outcome.output = probe.readAllStandardOutput().toStdString();
    return outcome;
}

TEST(BrowserCreation, StartsAndLoadsAPageWhereTheEngineCanRun)
{
    QTemporaryDir folder;
    const QString page = folder.filePath("page.html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(browsertest::Page("probe", "<p>probe</p>"));
    file.close();

    const Outcome outcome = RunProbe(QProcessEnvironment::systemEnvironment(), {page});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // A virtual display has no graphics driver: pages are drawn in software.
    EXPECT_EQ(outcome.output,
              "created software\ncomplete " + QUrl::fromLocalFile(page).toString().toStdString() + "\n");
}

TEST(BrowserCreation, LeavesAnExplicitChoiceOfRenderingAlone)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QUICK_BACKEND", "rhi");
    const Outcome outcome = RunProbe(environment);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "created opengl\n");
}

// How the engine of the probe, started with the given engine flags, draws a
// page's tiles: on how many threads at once (as the engine itself reports
// its start-up parameters), and the renderer's threads of its own for them
// (engines up to Chromium 11x; later ones run tile drawing as jobs of their
// thread pool, and have none).
struct TileDrawing {
    int threadsTold = -1;
    int tileWorkers = -1;
};

TileDrawing TileDrawingOf(const QString &flags)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("page.html"));
    file.open(QIODevice::WriteOnly);
    file.write(browsertest::Page("tiles", "<p>tiles</p>"));
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Qt 6.4 reports them as information, Qt 6.8 as debugging output.
    environment.insert("QT_LOGGING_RULES", "qt.webenginecontext.info=true;qt.webenginecontext.debug=true");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(BROWSER_PROBE, {file.fileName(), "stay"});
    QByteArray output, log;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("renderer ") || !output.endsWith('\n')) {
        if (clock.elapsed() > 30000 || !probe.waitForReadyRead(30000))
            break;
        output += probe.readAllStandardOutput();
        log += probe.readAllStandardError();
    }
    log += probe.readAllStandardError();
    const qint64 renderer = output.mid(output.indexOf("renderer ") + 9).trimmed().toLongLong();
    TileDrawing drawing;
    // "  *  num-raster-threads 2" among the parameters the engine started with.
    const qsizetype told = log.indexOf("num-raster-threads ");
    drawing.threadsTold = told < 0 ? 0 : log.mid(told + 19, 3).trimmed().toInt();
    if (renderer > 0) {
        drawing.tileWorkers = 0;
        const QDir tasks(QString("/proc/%1/task").arg(renderer));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + "/comm"));
            if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("CompositorTileW"))
                ++drawing.tileWorkers;
        }
    }
    probe.kill();
    probe.waitForFinished(5000);
    return drawing;
}

TEST(BrowserCreation, DrawsTilesOnMoreThreadsThanOneUnlessToldOtherwise)
{
    const TileDrawing told = TileDrawingOf("--num-raster-threads=1");
    const TileDrawing chosen = TileDrawingOf("");
    EXPECT_EQ(told.threadsTold, 1);
    EXPECT_GE(chosen.threadsTold, 2);
    // Where the engine keeps threads of its own for tiles, more of them run.
    if (told.tileWorkers > 0) {
        EXPECT_GT(chosen.tileWorkers, told.tileWorkers);
    }
}

struct BrokenCase {
    const char *name;
    void (*breakIt)(QProcessEnvironment &, const QString &folder);
    const char *why;
};

// Tests are named by their case.
void PrintTo(const BrokenCase &test, std::ostream *out)
{
    *out << test.name;
}

class BrowserCannotStart : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrowserCannotStart, RaisesTEmbeddedWBError)
{
    const BrokenCase &test = GetParam();
    if (std::string(test.name) == "sandbox_as_root" && geteuid() != 0)
        GTEST_SKIP() << "only root meets the sandbox's refusal";
    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    test.breakIt(environment, folder.path());
    const Outcome outcome = RunProbe(environment, {"/nonexistent.html"});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string("error: ") + test.why), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserCannotStart,
    ::testing::Values(
        BrokenCase{"helper_missing",
                   [](QProcessEnvironment &environment, const QString &folder) {
                       environment.insert("QTWEBENGINEPROCESS_PATH", folder + "/QtWebEngineProcess");
                   },
                   "the web engine's helper program is missing"},
        BrokenCase{"helper_not_a_program",
                   [](QProcessEnvironment &environment, const QString &folder) {
                       QFile helper(folder + "/QtWebEngineProcess");
                       helper.open(QIODevice::WriteOnly);
                       helper.write("not a program");
                       helper.close();
                       environment.insert("QTWEBENGINEPROCESS_PATH", helper.fileName());
                   },
                   "the web engine's helper program cannot run"},
        BrokenCase{"sandbox_as_root",
                   [](QProcessEnvironment &environment, const QString &) {
                       environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
                       environment.remove("QTWEBENGINE_CHROMIUM_FLAGS");
                   },
                   "the web engine does not run as root with its sandbox on"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
