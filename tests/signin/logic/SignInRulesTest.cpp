// The sign-in window's rules: what a typed address stands for, which items
// it offers, which new windows it follows.
#include "signin/logic/SignInRules.h"

#include <gtest/gtest.h>

namespace {

TEST(SignInRules, TypedAddressGetsHttpsUnlessItHasAScheme)
{
    const std::pair<const char *, const char *> cases[] = {
        {"example.org", "https://example.org"},
        {"  example.org/board?x=1 ", "https://example.org/board?x=1"},
        {"camera.local:8080/live", "https://camera.local:8080/live"},
        {"localhost:8123", "https://localhost:8123"},
        {"192.168.1.20", "https://192.168.1.20"},
        {"http://192.168.1.20/", "http://192.168.1.20/"},
        {"HTTPS://Example.org", "HTTPS://Example.org"},
        {"file:///home/u/page.html", "file:///home/u/page.html"},
        {"/home/u/page.html", "/home/u/page.html"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &[typed, address] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(signin::TypedAddress(typed), address);
    }
}

// JumpTargets keeps web, file and absolute-path items in first-seen order and drops exact repeats.
// It also drops script, mail and empty items and relative paths, and keeps the original letter
// case.
TEST(SignInRules, JumpTargetsAreThePagesTheShowShowsEachOnce)
{
    const std::vector<std::string> items = {
        "https://board.example/",  "/home/u/saver/clock.html", "javascript:alert(1)",
        "mailto:a@b.example",      "HTTP://Cam.example/live",  "https://board.example/",
        "file:///home/u/page.html", "",                        "relative/page.html",
    };
    const std::vector<std::string> expected = {"https://board.example/", "/home/u/saver/clock.html",
                                               "HTTP://Cam.example/live", "file:///home/u/page.html"};
    EXPECT_EQ(signin::JumpTargets(items), expected);
    EXPECT_TRUE(signin::JumpTargets({}).empty());
}

// Web, file and absolute-path addresses count as pages; about, the saver's own scheme, data and
// browser-internal addresses do not.
TEST(SignInRules, ZoomsAreKeptForPagesOnly)
{
    for (const char *address : {"https://example.org/", "http://127.0.0.1:8000/x", "file:///home/u/p.html",
                                "/home/u/p.html"})
        EXPECT_TRUE(signin::IsPageAddress(address)) << address;
    for (const char *address : {"", "about:blank", "saver://p1/page.html", "data:text/html,x", "chrome://gpu"})
        EXPECT_FALSE(signin::IsPageAddress(address)) << address;
}

// Only http and https open, in any letter case; unlike IsPageAddress, files and absolute paths are
// refused.
TEST(SignInRules, OnlyWebAddressesOpenInTheWindow)
{
    for (const char *address : {"http://example.org/x", "https://example.org/", "HTTPS://example.org/"})
        EXPECT_TRUE(signin::FollowsNewWindow(address)) << address;
    for (const char *address : {"file:///etc/passwd", "/etc/passwd", "javascript:alert(1)", "mailto:a@b.example",
                                "data:text/html,x", "view-source:https://example.org/", "saver://p1/page.html", ""})
        EXPECT_FALSE(signin::FollowsNewWindow(address)) << address;
}

} // namespace
