// Background sounds: a page's tone is heard (recorded from a null sink of
// this test's own on the sound server) with DLCTL_BGSOUNDS, and not a sound
// comes out without it, though the page plays all the same.
#include "BrowserTestSupport.h"

#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace browsertest;
using Flag = TDownloadControlOption;
using testsupport::Spin;

namespace {

// A WAV file of a sine tone: 16-bit stereo at 44.1 kHz.
QByteArray Tone(double hertz, double seconds)
{
    const int rate = 44100, channels = 2;
    const int frames = static_cast<int>(rate * seconds);
    QByteArray data;
    data.resize(frames * channels * 2);
    auto *samples = reinterpret_cast<int16_t *>(data.data());
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hertz * i / rate));
        samples[2 * i] = samples[2 * i + 1] = value;
    }
    auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(channels) + u32(rate)
           + u32(rate * channels * 2) + u16(channels * 2) + u16(16) + "data" + u32(data.size()) + data;
}

std::string Shell(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().trimmed().toStdString();
}

class BrowserSound : public BrowserTest, public ::testing::WithParamInterface<bool> {
protected:
    static void SetUpTestSuite()
    {
        BrowserTest::SetUpTestSuite();
        server->WriteFile("tone.wav", Tone(660, 2));
        server->WriteFile("tone.html", Page("waiting", "<audio id=tone src='/tone.wav' autoplay loop "
                                                       "onplaying=\"document.title = 'playing'\"></audio>"));
        // A sink of this process's own, so that no other test's sound
        // mixes in; the browser's sound goes there.
        sink = "browser_test_" + std::to_string(QCoreApplication::applicationPid());
        module = Shell("pactl", {"load-module", "module-null-sink", QString::fromStdString("sink_name=" + sink)});
        if (!module.empty())
            setenv("PULSE_SINK", sink.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (!module.empty())
            Shell("pactl", {"unload-module", QString::fromStdString(module)});
        unsetenv("PULSE_SINK");
        BrowserTest::TearDownTestSuite();
    }

    // The loudness (RMS) of what the sink played over the given time.
    static double Loudness(int ms)
    {
        QProcess recorder;
        recorder.start("parec", {"-d", QString::fromStdString(sink + ".monitor"), "--raw", "--format=s16le",
                                 "--rate=44100", "--channels=2", "--latency-msec=50"});
        if (!recorder.waitForStarted(5000))
            return -1;
        Spin(ms);
        recorder.terminate();
        recorder.waitForFinished(5000);
        const QByteArray raw = recorder.readAllStandardOutput();
        const auto *samples = reinterpret_cast<const int16_t *>(raw.constData());
        const size_t count = raw.size() / 2;
        if (count == 0)
            return 0;
        double energy = 0;
        for (size_t i = 0; i < count; ++i)
            energy += double(samples[i]) * samples[i];
        return std::sqrt(energy / count);
    }

    static std::string sink;
    static std::string module;
};

std::string BrowserSound::sink;
std::string BrowserSound::module;

TEST_P(BrowserSound, IsHeardOnlyWithBackgroundSounds)
{
    if (module.empty())
        GTEST_SKIP() << "no sound server to record from";
    const bool sounds = GetParam();
    Browser browser;
    TDownloadControlOptions options = {Flag::DLCTL_SILENT, Flag::DLCTL_VIDEOS};
    if (sounds)
        options.insert(Flag::DLCTL_BGSOUNDS);
    browser->SetDownloadOptions(options);
    ASSERT_TRUE(browser.Load(server->Url("/tone.html")));
    ASSERT_TRUE(browser.WaitForTitle("playing"));
    Spin(500);
    const double loudness = Loudness(1500);
    ASSERT_GE(loudness, 0) << "parec did not start";
    if (sounds)
        EXPECT_GT(loudness, 1000);
    else
        EXPECT_LT(loudness, 50);
    // The tone plays either way; only what comes out differs.
    EXPECT_FALSE(browser.Js("tone.paused").toBool());
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, BrowserSound, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "sounds" : "no_sounds"); });

} // namespace
