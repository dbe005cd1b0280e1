// A saver's name from its program's path, and the storage name that keeps
// each saver's stores apart from every other's and from the program's own.
#include "core/SaverName.h"
#include "util/Utf16.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

TEST(SaverNameOf, IsTheProgramsFileNameLessAWindowsProgramExtension)
{
    struct Case {
        const char *programPath;
        const char *name;
    } cases[] = {
        {"/savers/Web Saver", "Web Saver"},
        {"/savers/Web Saver(Vantix).scr", "Web Saver(Vantix)"},
        {"/savers/x.SCR", "x"},
        {"/savers/x.Exe", "x"},
        {"/savers/x.exe", "x"},
        // Every other dot is the name's own.
        {"/savers/News 2.0", "News 2.0"},
        {"/savers/v1.2", "v1.2"},
        {"/savers/Mr. X", "Mr. X"},
        {"/savers/site.com", "site.com"},
        {"/savers/archive.tar.gz", "archive.tar.gz"},
        {"/savers/x.scrx", "x.scrx"},
        {"/savers/x.scr.", "x.scr."},
        {"/savers/My.scr Saver.scr", "My.scr Saver"},
        {"/savers/a.scr.scr", "a.scr"},
        // A backslash is a character of a Linux file name, no folder.
        {"/savers/Q\\Z", "Q\\Z"},
        {"/savers/C:\\Savers\\x.scr", "C:\\Savers\\x"},
        // Folders with dots are no part of the name.
        {"/home/ann/my.savers/Web Saver", "Web Saver"},
        {"Web Saver.scr", "Web Saver"},
        // Nothing but the extension: it stays, so that the name is never empty.
        {"/savers/.scr", ".scr"},
        {"/savers/.EXE", ".EXE"},
        {"/savers/..scr", "."},
        {"/savers/.hidden", ".hidden"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.programPath);
        EXPECT_EQ(SaverNameOf(c.programPath), c.name);
    }
}

namespace {

// Whether name ends with "~" and sixteen lowercase hexadecimal digits.
bool Marked(const std::string &name)
{
    return name.size() > 17 && name[name.size() - 17] == '~'
           && name.find_first_not_of("0123456789abcdef", name.size() - 16) == std::string::npos;
}

} // namespace

TEST(SaverStorageName, ANameThatCanStandAsAFileNameStaysAsItIs)
{
    // The storage of these savers stays where it was.
    const std::string names[] = {
        "Web Saver", "Web Saver(Vantix)", "News 2", "News 2.0", "Z", "a_b", "_", "site.com", ".hidden", "...",
        "Savers", "savers2", "my savers", "pages", "copies", "x~", "x~0123456789abcde", "x~0123456789ABCDEF",
        "x~0123456789abcdefg", "\xC3\x89vening \xE2\x80\x94 \xE5\xA4\x9C", std::string(251, 'a'),
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SaverStorageName(name), name);
    }
}

TEST(SaverStorageName, AnyOtherNameIsChangedAndMarked)
{
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // é: two bytes each
    struct Case {
        std::string name;
        std::string kept; // what comes before the mark
    } cases[] = {
        {"Q\\Z", "Q_Z"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"line\nbreak\ttab\x7f", "line_break_tab_"},
        {".", "."},
        {"..", ".."},
        {"", "_"},
        {"savers", "savers"}, // the maker's folder
        {"x~0123456789abcdef", "x~0123456789abcdef"},
        {std::string(252, 'a'), std::string(234, 'a')},
        {accented, accented.substr(0, 234)}, // cut at a whole character
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string storage = SaverStorageName(c.name);
        ASSERT_TRUE(Marked(storage)) << storage;
        EXPECT_EQ(storage.substr(0, storage.size() - 17), c.kept);
        EXPECT_LE(storage.size() + 4, 255u) << "no room for .002";
        // The same name gives the same storage name at every run.
        EXPECT_EQ(SaverStorageName(c.name), storage);
    }
}

TEST(SaverStorageName, NoTwoNamesShareOneAndNoneIsTheProgramsOwn)
{
    const std::string longName(300, 'a');
    std::vector<std::string> names = {
        "Q\\Z", "Z", "Q_Z", "Q/Z", "News 2", "News 2.0", "News 2.1", "savers", "Savers", "pages", "copies",
        "", "_", ".", "..", "a\\b", "a/b", "a_b", "a\nb", longName + "x", longName + "y", longName,
        std::string(251, 'a'), std::string(252, 'a'),
    };
    // Names made to look like another's changed name: that name itself, its
    // mark on a plain name, the mark of "savers".
    for (const char *changed : {"a\\b", "savers", ""}) {
        const std::string storage = SaverStorageName(changed);
        names.push_back(storage);
        names.push_back(storage.substr(storage.size() - 17));
    }
    std::map<std::string, std::string> taken; // storage name -> saver name
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string storage = SaverStorageName(name);
        const auto [place, added] = taken.emplace(storage, name);
        EXPECT_TRUE(added || place->second == name) << "\"" << name << "\" and \"" << place->second
                                                    << "\" share " << storage;
        EXPECT_EQ(storage.find('/'), std::string::npos);
        EXPECT_NE(storage, ".");
        EXPECT_NE(storage, "..");
        for (const std::string_view own : kOwnFolderNames)
            EXPECT_NE(storage, own);
    }
}

TEST(SaverStorageName, IsUtf8TextWhateverTheBytesOfTheName)
{
    // The program's Qt parts take the storage name as UTF-8 text, where each
    // byte that is none becomes U+FFFD: names in the builder's Chinese code
    // page (GB18030) or in Latin-1 would all share the same folders.
    const std::string names[] = {
        "\xD0\xC2\xCE\xC5",                 // "News" in GB18030
        "\xCC\xEC\xC6\xF8",                 // "Weather" in GB18030
        "caf\xE9", "caf\xE8", "\xFF", "\xFE",
        "\xED\xA0\x80",                     // a surrogate
        "\xC0\xAF",                         // "/" written too long
        "\xF4\x90\x80\x80",                 // past U+10FFFF
        "a\xC3",                            // a character cut short
    };
    std::map<std::string, std::string> taken;
    for (const std::string &name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string storage = SaverStorageName(name);
        std::string utf16;
        EXPECT_TRUE(util::Utf8ToUtf16(storage, util::Utf16Order::LittleEndian, utf16)) << storage;
        EXPECT_TRUE(Marked(storage)) << storage;
        EXPECT_TRUE(taken.emplace(storage, name).second) << "shared with " << taken[storage];
    }
}
