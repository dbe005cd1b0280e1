/*
 * Checks that the error reporter writes each text to standard error as one line, "websaver:
 * <where>: <text>". It also checks this when many threads report at once, and that RunGuarded
 * reports what its callable throws.
 */
#include "util/ErrorReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The decoder library calls back from its own thread while the GUI thread
// reports too: every text still comes out once, whole.
TEST(ErrorReport, EachTextOnceFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kTexts = 200;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kTexts; ++i)
                util::ReportEscapedError("threads", "failure " + std::to_string(i));
        });
    for (std::thread &thread : threads)
        thread.join();
    // Capturing must stop only after every thread has joined, or late lines would be lost.
    std::istringstream written(testing::internal::GetCapturedStderr());

    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);)
        lines.push_back(line);
    // Eight threads make 1600 calls with only 200 distinct texts. The expected list holds each
    // text once, so a repeated text must not be written again. Sorting removes the threads' order.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kTexts; ++i)
        expected.push_back("websaver: threads: failure " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST(ErrorReport, GuardedRunSaysWhatEscaped)
{
    testing::internal::CaptureStderr();
    util::RunGuarded("guarded", [] { throw std::runtime_error("standard failure"); });
    // A thrown value that is not a standard exception is reported as "unknown error".
    util::RunGuarded("guarded", [] { throw 42; });
    // A callable that returns normally writes nothing.
    util::RunGuarded("guarded", [] {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "websaver: guarded: standard failure\n"
              "websaver: guarded: unknown error\n");
}
