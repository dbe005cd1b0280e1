// Every test of a test program has a time bound of its own, well under
// ctest's: a test still running at its bound is named on standard error
// with what each thread of the process waits in (and their backtraces where
// gdb is installed), and the process aborts, so that no test hangs silently
// until ctest kills it. The bound is WEBSAVER_TEST_SECONDS, 90 s unless the
// test's properties set another.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int BoundSeconds()
{
    const char *value = std::getenv("WEBSAVER_TEST_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 90;
}

std::string FirstLine(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The names of the calls a waiting test is found in most often (x86-64).
std::string CallName(const std::string &syscall)
{
    std::istringstream fields(syscall);
    long number = -1;
    if (!(fields >> number))
        return syscall; // "running"
    switch (number) {
    case 0: return "read";
    case 1: return "write";
    case 7: return "poll";
    case 23: return "select";
    case 35: return "nanosleep";
    case 61: return "wait4 (a child process to end)";
    case 202: return "futex (a lock or a condition)";
    case 230: return "clock_nanosleep";
    case 232: return "epoll_wait";
    case 247: return "waitid (a child process to end)";
    case 270: return "pselect6";
    case 271: return "ppoll";
    case 281: return "epoll_pwait";
    default: return "system call " + std::to_string(number);
    }
}

void ReportThreads()
{
    const std::string tasks = "/proc/self/task";
    if (DIR *folder = opendir(tasks.c_str())) {
        while (dirent *entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string task = tasks + "/" + entry->d_name;
            std::fprintf(stderr, "  thread %s (%s): waits in %s [%s]\n", entry->d_name,
                         FirstLine(task + "/comm").c_str(), CallName(FirstLine(task + "/syscall")).c_str(),
                         FirstLine(task + "/wchan").c_str());
        }
        closedir(folder);
    }
    if (access("/usr/bin/gdb", X_OK) != 0)
        return;
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    const pid_t child = fork();
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execl("/usr/bin/gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt 20",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (child > 0) {
        // gdb has a minute; the test is ended either way.
        for (int i = 0; i < 600 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
            usleep(100000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

// The watch's state lives as long as the process, never destroyed: its
// thread waits on it up to the very end (gtest deletes its listeners at exit).
struct WatchState {
    std::mutex mutex;
    std::condition_variable changed;
    std::string test;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false;
};

void Watch(WatchState &state)
{
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return state.armed; });
        const auto deadline = state.deadline;
        if (state.changed.wait_until(lock, deadline, [&] { return !state.armed || state.deadline != deadline; }))
            continue;
        std::fprintf(stderr, "\n%s has run for %d s, its bound, and still waits: its threads:\n", state.test.c_str(),
                     BoundSeconds());
        ReportThreads();
        std::fflush(stderr);
        std::abort();
    }
}

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    Watchdog()
        : m_state(new WatchState)
    {
        std::thread([state = m_state] { Watch(*state); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo &test) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->test = std::string(test.test_suite_name()) + "." + test.name();
        m_state->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(BoundSeconds());
        m_state->armed = true;
        m_state->changed.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->armed = false;
        m_state->changed.notify_all();
    }

private:
    WatchState *m_state; // never freed, see WatchState
};

// Registered before main runs: every test program that links this file gets it.
const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

} // namespace
