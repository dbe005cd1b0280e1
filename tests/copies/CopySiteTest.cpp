// A page shown is kept as an item's copy by the ASCII form of both host
// names: an item written with a name that is not ASCII matches the page the
// engine reports under the name's ACE form.
#include "copies/CopySite.h"

#include <gtest/gtest.h>

TEST(CopySite, HostNamesCompareInTheirAsciiForm)
{
    struct Case {
        const char *item, *shown;
        bool kept;
    } cases[] = {
        {"http://b\u00fccher.example/", "http://xn--bcher-kva.example/next", true},
        {"http://B\u00dcCHER.example/", "https://www.xn--bcher-kva.example/", true},
        {"http://xn--bcher-kva.example/", "http://b\u00fccher.example/", true},
        {"http://www.b\u00fccher.example/", "https://b\u00fccher.example/", true},
        {"http://b\u00fccher.example/", "http://xn--bcher-kva.other/", false},
        {"http://bucher.example/", "http://b\u00fccher.example/", false},
        {"http://example.org/", "http://ex\u00e4mple.org/", false},
        {"http://example.org/", "not an address at all", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(copies::MayKeepAsCopy(c.item, c.shown), c.kept) << c.item << " / " << c.shown;
    EXPECT_EQ(copies::AsciiAddress("http://b\u00fccher.example/a b"), "http://xn--bcher-kva.example/a%20b");
}
