// The three signals end a run in order through its event loop, and end it
// all the same when its GUI thread is stuck in a system call: each case runs
// in a child process of its own, which the test signals from outside.
#include "desktop/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct SignalCase {
    int signal;
    bool stuck; // the GUI thread blocks in a read that never returns
};

void PrintTo(const SignalCase &c, std::ostream *out)
{
    *out << (c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP")
         << (c.stuck ? "_stuck" : "_answering");
}

constexpr auto kGrace = 500ms;
// Far more than the grace and the last step need, even on a loaded machine.
constexpr auto kBound = 10s;

// The child: a run with the signals' handling, which says it is ready, then
// runs its event loop or sticks in a read. Its last step before a forced
// end writes 'L' into report.
[[noreturn]] void RunChild(bool stuck, int report, int never)
{
    int argc = 1;
    char name[] = "child";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    {
        desktop::TerminationSignals termination([] { QCoreApplication::exit(0); },
                                            [report] {
                                                const char last = 'L';
                                                [[maybe_unused]] ssize_t n = write(report, &last, 1);
                                            },
                                            kGrace);
        const char ready = 'R';
        if (write(report, &ready, 1) != 1)
            _exit(90);
        if (stuck) {
            char byte;
            [[maybe_unused]] ssize_t n = read(never, &byte, 1);
            _exit(91); // the read returned: no stuck thread after all
        }
        application.exec();
    }
    _exit(0);
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[16];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

class TerminationSignalsTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalsTest, EndsTheRun)
{
    const SignalCase c = GetParam();
    int report[2], never[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(never), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        close(never[1]);
        RunChild(c.stuck, report[1], never[0]);
    }
    close(report[1]);
    close(never[0]);

    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1) << "the child never said it was ready";
    ASSERT_EQ(ready, 'R');
    if (c.stuck)
        std::this_thread::sleep_for(100ms); // into its read
    ASSERT_EQ(kill(child, c.signal), 0);

    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - signalled < kBound)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        close(never[1]);
        close(report[0]);
        FAIL() << "the child still ran " << kBound.count() << " s after the signal";
    }
    const auto took = std::chrono::steady_clock::now() - signalled;
    close(never[1]);
    const std::string lastSteps = ReadAll(report[0]);
    close(report[0]);

    ASSERT_TRUE(WIFEXITED(status)) << "the child ended otherwise: status " << status;
    if (c.stuck) {
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(lastSteps, "L") << "the last step did not run once";
        EXPECT_GE(took, kGrace - 50ms) << "ended before its grace";
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(lastSteps, "") << "a run that ended in order took the last step";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsTest,
                         ::testing::Values(SignalCase {SIGTERM, false}, SignalCase {SIGINT, false},
                                           SignalCase {SIGHUP, false}, SignalCase {SIGTERM, true},
                                           SignalCase {SIGINT, true}, SignalCase {SIGHUP, true}));

// Waits for child, up to kBound; its exit status, or -1 when it had to be killed.
int ExitStatusOf(pid_t child)
{
    const auto began = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - began < kBound)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program the run starts (the idle watcher's show) must not inherit the
// GUI thread's block of the signals: SIGTERM ends it.
TEST(TerminationSignalsChildren, AProgramStartedMeanwhileEndsOnSigterm)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int argc = 1;
        char name[] = "child";
        char *argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        desktop::TerminationSignals termination([] {});
        QProcess program;
        program.setChildProcessModifier(&desktop::TerminationSignals::ResetInChild);
        program.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        if (!program.waitForStarted(5000))
            _exit(2);
        kill(static_cast<pid_t>(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(5000);
        _exit(ended && program.exitStatus() == QProcess::CrashExit ? 0 : 1);
    }
    EXPECT_EQ(ExitStatusOf(child), 0) << "1: the program outlived SIGTERM; 2: it did not start; -1: the test hung";
}

} // namespace
