// Which links the dialog and the preview hand to the desktop.
#include "desktop/LinkOpener.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct LinkCase {
    const char *link;
    std::optional<std::string> address; // nothing: refused
};

// Test names show the link: blanks as "sp", backslashes as "bs", other
// characters that a test name cannot hold as "_".
void PrintTo(const LinkCase &link, std::ostream *out)
{
    if (!*link.link) {
        *out << "empty";
        return;
    }
    for (const char *c = link.link; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-')
            *out << *c;
        else if (*c == ' ')
            *out << "sp";
        else if (*c == '\\')
            *out << "bs";
        else
            *out << '_';
    }
}

class SafeLinkAddressTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SafeLinkAddressTest, DecidesTheAddress)
{
    const LinkCase &link = GetParam();
    EXPECT_EQ(desktop::SafeLinkAddress(link.link), link.address) << "link: \"" << link.link << "\"";
}

const LinkCase kLinks[] = {
    // Web and mail addresses open as they are.
    {"http://www.example.org/saver", "http://www.example.org/saver"},
    {"HTTPS://Secure.Example.org/a?b=1#c", "HTTPS://Secure.Example.org/a?b=1#c"},
    {"  http://www.example.org  ", "http://www.example.org"},
    {"http://user@www.example.org:8080/", "http://user@www.example.org:8080/"},
    {"mailto:jane@example.org", "mailto:jane@example.org"},
    // A mail link passes the recipient only: its query could make the mail
    // client attach a file.
    {"MailTo:jane@example.org?subject=Saver", "MailTo:jane@example.org"},
    {"mailto:x@y?attach=/home/u/.ssh/id_rsa", "mailto:x@y"},
    {"mailto:x@y#attach=/etc/passwd", "mailto:x@y"},
    {"mailto:?attach=/home/u/.ssh/id_rsa", std::nullopt},
    {"mailto:x@y%3Fattach=/home/u/.ssh/id_rsa", std::nullopt},
    // Without a scheme a link is a web address.
    {"www.example.org", "http://www.example.org"},
    {"example.org/page?x=1", "http://example.org/page?x=1"},
    {"www.example.org:8080/page", "http://www.example.org:8080/page"},
    {"localhost:8080", "http://localhost:8080"},
    // Nothing else: no file, no program, no other scheme.
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"/usr/bin/xterm", std::nullopt},
    {"~/evil.desktop", std::nullopt},
    {"./run.sh", std::nullopt},
    {"../run.sh", std::nullopt},
    {"C:\\Windows\\calc.exe", std::nullopt},
    {"C:/Windows/calc.exe", std::nullopt},
    {"\\\\server\\share\\setup.exe", std::nullopt},
    {"file:///etc/passwd", std::nullopt},
    {"FILE:/etc/passwd", std::nullopt},
    {"javascript:alert(1)", std::nullopt},
    {"data:text/html,<b>x</b>", std::nullopt},
    {"ftp://ftp.example.org/", std::nullopt},
    {"smb://server/share", std::nullopt},
    {"vbscript:msgbox", std::nullopt},
    {"mailto:", std::nullopt},
    {"http:", std::nullopt},
    {"http://", std::nullopt},
    {"http:///etc/passwd", std::nullopt},
    {"http:example.org", std::nullopt},
    {"https://user@/path", std::nullopt},
    {"http://my site.example.org/", std::nullopt},
    {"www.example.org\n/bin/sh", std::nullopt},
    {"?query", std::nullopt},
    {":8080", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Links, SafeLinkAddressTest, ::testing::ValuesIn(kLinks));

} // namespace
