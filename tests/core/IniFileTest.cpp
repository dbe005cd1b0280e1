/*
 * Tests the settings-file engine. IniDocument parses a byte string and answers lookups, key
 * listings and edits in memory. IniFile applies the same rules to a file path: it reads the file
 * again when the file changes, holds writes in memory until UpdateFile saves them, and refuses to
 * save over a file it could not write back faithfully. The cases cover the reading rules, the byte
 * limits on texts and listings, edits that touch only the bytes they must, refused keys and
 * values, damaged, special and UTF-16 files, and memory use on large files.
 */
#include "TestSupport.h"
#include "core/IniFile.h"
#include "util/AtomicFile.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using ini::IniDocument;
using ini::IniFile;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Set under either compiler's address sanitizer; the memory test uses it to shrink its input and
// to leave out its data limit.
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

// Parses the bytes afresh for each lookup. nullopt means the key is absent, which differs from an
// empty value.
std::optional<std::string> ValueIn(const std::string &bytes, const char *section, const char *key)
{
    return IniDocument(bytes).Value(section, key);
}

} // namespace

TEST(IniRead, FollowsThePrivateProfileRules)
{
    // Section and key names compare without letter case. Blanks and tabs around names and values
    // are trimmed. A value wrapped in one matching pair of double or single quotes loses them. The
    // first key and the first section of a name win: a later section of the same name is ignored
    // entirely, so its B=3 is never found. CR, LF and CR LF each end a line, a leading UTF-8 mark
    // is skipped, and a section line without "]" still opens its section.
    struct Case {
        const char *what;
        const char *file;
        const char *section;
        const char *key;
        std::optional<std::string> value;
    } cases[] = {
        {"plain", "[Set]\r\nA=1\r\n", "Set", "A", "1"},
        {"section and key without case", "[set]\nwebinterval=5\n", "SET", "WebInterval", "5"},
        {"blanks around name and value", "  [ Set ]  \n  A  =  two words  \n", "Set", "A", "two words"},
        {"tabs", "[Set]\n\tA\t=\tv\t\n", "Set", "A", "v"},
        {"empty value is present", "[Set]\nA=\n", "Set", "A", ""},
        {"double quotes", "[Set]\nA=\" padded \"\n", "Set", "A", " padded "},
        {"single quotes", "[Set]\nA='x'\n", "Set", "A", "x"},
        {"unmatched quotes stay", "[Set]\nA=\"x'\n", "Set", "A", "\"x'"},
        {"lone quote stays", "[Set]\nA=\"\n", "Set", "A", "\""},
        {"value holds =", "[Set]\nA=b=c\n", "Set", "A", "b=c"},
        {"comment line", "[Set]\n;A=1\n", "Set", ";A", std::nullopt},
        {"line without =", "[Set]\nA\n", "Set", "A", std::nullopt},
        {"key before any section", "A=1\n[Set]\n", "Set", "A", std::nullopt},
        {"other section", "[Set]\n[Web]\nA=1\n", "Set", "A", std::nullopt},
        {"first key wins", "[Set]\nA=1\nA=2\n", "Set", "A", "1"},
        {"first section wins", "[Set]\nA=1\n[SET]\nA=2\nB=3\n", "Set", "B", std::nullopt},
        {"no final newline", "[Set]\nA=1", "Set", "A", "1"},
        {"mixed line ends", "[Set]\r\nA=1\nB=2\r\n", "Set", "B", "2"},
        {"CR alone ends a line", "[Set]\rA=1\rB=2\r", "Set", "B", "2"},
        {"CR alone, first key", "[Web]\rx=0\r[Set]\rA=1\r", "Set", "A", "1"},
        {"CR alone then LF", "[Set]\r\rA=1\n", "Set", "A", "1"},
        {"UTF-8 mark before the first section", "\xEF\xBB\xBF[Set]\nA=1\n", "Set", "A", "1"},
        {"bytes that are no UTF-8", "[Set]\nA=\xFF\xFE\n", "Set", "A", "\xFF\xFE"},
        {"section without ]", "[Set\nA=1\n", "Set", "A", "1"},
        {"missing section", "", "Set", "A", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValueIn(c.file, c.section, c.key), c.value);
    }
}

TEST(IniRead, TypedReadsAndDefaults)
{
    TempFolder folder;
    const std::string path = folder / "s.002";
    WriteFile(path, "[Set]\nHex=0x1E\nDollar=$1E\nWord=abc\nEmpty=\nTwo=2\nMinus=-1\nZero=0\nYes=yes\n"
                    "Text=\nSpaced=  9\n");
    const IniFile file(path);
    // "0x1E" and "$1E" both read as hexadecimal 30. Words, empty values and absent keys give the
    // default, and the leading blanks of "  9" are trimmed away.
    EXPECT_EQ(file.ReadInteger("Set", "Hex", 10), 30);
    EXPECT_EQ(file.ReadInteger("Set", "Dollar", 10), 30);
    EXPECT_EQ(file.ReadInteger("Set", "Word", 10), 10);
    EXPECT_EQ(file.ReadInteger("Set", "Empty", 10), 10);
    EXPECT_EQ(file.ReadInteger("Set", "Absent", 10), 10);
    EXPECT_EQ(file.ReadInteger("Set", "Spaced", 10), 9);
    // Any nonzero integer is true and zero is false; "yes" is no number, so the default comes back
    // either way.
    EXPECT_TRUE(file.ReadBool("Set", "Two", false));
    EXPECT_TRUE(file.ReadBool("Set", "Minus", false));
    EXPECT_FALSE(file.ReadBool("Set", "Zero", true));
    EXPECT_TRUE(file.ReadBool("Set", "Yes", true));
    EXPECT_FALSE(file.ReadBool("Set", "Yes", false));
    // An empty value counts as present, so ReadString returns "" rather than the default.
    EXPECT_EQ(file.ReadString("Set", "Text", "default"), "");
    EXPECT_EQ(file.ReadString("Set", "Absent", "default"), "default");
}

TEST(IniRead, TextsAreCutTo2047Bytes)
{
    TempFolder folder;
    const std::string path = folder / "s.002";
    WriteFile(path, "[Set]\nLong=" + std::string(3000, 'a') + "\nExact=" + std::string(2047, 'b') + "\n");
    const IniFile file(path);
    // 3000 bytes come back as their first 2047, and a text of exactly 2047 bytes is kept whole.
    EXPECT_EQ(file.ReadString("Set", "Long", ""), std::string(2047, 'a'));
    EXPECT_EQ(file.ReadString("Set", "Exact", ""), std::string(2047, 'b'));
}

TEST(IniRead, SectionListingHolds16384Bytes)
{
    // 100-byte names: each takes 101 bytes of the listing, which also keeps
    // one byte for its end. 162 names take 16362 + 1 bytes; the 163rd would
    // need 16464.
    std::string bytes = "[Web]\n";
    std::vector<std::string> names;
    for (int i = 0; i < 170; ++i) {
        std::string name = std::to_string(1000 + i) + std::string(96, 'n');
        names.push_back(name);
        bytes += name + "=1\n";
    }
    TempFolder folder;
    WriteFile(folder / "s.002", bytes);
    // The lowercase "web" finds the "[Web]" section.
    const auto listed = IniFile(folder / "s.002").ReadSection("web");
    ASSERT_EQ(listed.size(), 162u);
    EXPECT_EQ(listed.front(), names.front());
    EXPECT_EQ(listed.back(), names[161]);

    // A name that fits to the last byte is seen; one byte more and it is not.
    for (size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        // The long name is 16281 + extra bytes. The first name takes 101, this one 16282 + extra,
        // plus one end byte. That totals 16384 at extra 0, but 16385 at extra 1, where only the
        // first name is listed.
        const std::string exact(16384 - 2 - 101 + extra, 'x');
        WriteFile(folder / "t.002", "[Web]\n" + names[0] + "=1\n" + exact + "=1\n");
        EXPECT_EQ(IniFile(folder / "t.002").ReadSection("Web").size(), extra == 0 ? 2u : 1u);
    }
}

TEST(IniRead, ASectionsKeysComeWithTheValuesTheProgramReads)
{
    // Each key of the listing with the value of the first key of its name,
    // as a read of that key gives it.
    const IniDocument document("[Web]\na=1\nB = ' 0 ' \n;c=1\nA=0\nlong=\"x\"\n[Other]\nz=1\n");
    // "A" is listed as a key of its own but carries "1", the value of the first key "a". The
    // quotes around " 0 " go while its inner blanks stay, and ";c=1" is a comment.
    const ini::KeyValueList expected = {{"a", "1"}, {"B", " 0 "}, {"A", "1"}, {"long", "x"}};
    EXPECT_EQ(document.KeyValues("web"), expected);
    // With a 5-byte listing, "a" and "B" take two bytes each plus one end byte; "A" would need two
    // more.
    EXPECT_EQ(document.KeyValues("Web", 1 + 2 + 2), (ini::KeyValueList{{"a", "1"}, {"B", " 0 "}}));
    EXPECT_TRUE(document.KeyValues("none").empty());

    // A damaged file's section of many keys is read in one pass, not a
    // search of the section for each of them.
    std::string many = "[Web]\r\n";
    // Odd indices get "=0", so the last key, 399999, must read "0"; SIZE_MAX lifts the listing's
    // byte limit.
    for (int i = 0; i < 400000; ++i)
        many += "k" + std::to_string(i) + (i % 2 ? "=0\r\n" : "=1\r\n");
    TempFolder folder;
    WriteFile(folder / "many.002", many);
    const ini::KeyValueList read = IniFile(folder / "many.002").ReadSectionValues("Web", SIZE_MAX);
    ASSERT_EQ(read.size(), 400000u);
    EXPECT_EQ(read[399999], (std::pair<std::string, std::string>{"k399999", "0"}));
}

TEST(IniRead, ListingSkipsCommentsAndLinesWithoutEquals)
{
    // " a " is listed trimmed as "a". The comment, the line without "=", the empty line and the
    // other section's key are left out, and "WEB" finds "[Web]".
    const auto names = IniDocument("[Web]\n;note=1\nplain line\n a = 1\nB=0\n\n[Other]\nC=1\n").KeyNames("WEB");
    EXPECT_EQ(names, (ini::TStringList{"a", "B"}));
}

TEST(IniWrite, ChangesOnlyWhatItMust)
{
    // A replaced line keeps its leading blanks and the key's spelling, while the old value's
    // trailing blanks go. A new key goes after the section's last non-empty line, before the blank
    // line that separates sections. A new section follows a blank line at the end. New lines take
    // the file's own line end in these cases, and a new file gets CR LF. Only the first of two
    // equal keys changes, and every byte outside the edit stays.
    struct Case {
        const char *what;
        const char *before;
        const char *section;
        const char *key;
        const char *value;
        const char *after;
    } cases[] = {
        {"replaces the value only", "; top\r\n[Set]\r\n  a = old  \r\nB=2\r\n", "Set", "A", "new",
         "; top\r\n[Set]\r\n  a = new\r\nB=2\r\n"},
        {"keeps the other line ends", "[Set]\nA=1\r\nB=2\n", "Set", "B", "3", "[Set]\nA=1\r\nB=3\n"},
        {"adds a key after the section's last line", "[Set]\r\nA=1\r\n\r\n[Web]\r\nx=1\r\n", "set", "B", "2",
         "[Set]\r\nA=1\r\nB=2\r\n\r\n[Web]\r\nx=1\r\n"},
        {"adds a key to an empty section", "[Set]\n[Web]\n", "Set", "A", "1", "[Set]\nA=1\n[Web]\n"},
        {"adds the section at the end", "[Web]\r\nx=1\r\n", "Set", "A", "1", "[Web]\r\nx=1\r\n\r\n[Set]\r\nA=1\r\n"},
        {"ends a last line without newline", "[Set]\nA=1", "Set", "B", "2", "[Set]\nA=1\nB=2\n"},
        {"replaces a last line without newline", "[Set]\nA=1", "Set", "A", "2", "[Set]\nA=2"},
        {"creates the file", "", "Set", "A", "1", "[Set]\r\nA=1\r\n"},
        {"first of two keys", "[Set]\nA=1\nA=2\n", "Set", "A", "3", "[Set]\nA=3\nA=2\n"},
        {"keeps bytes that are no UTF-8", "\xFF[x]\n[Set]\nA=\xFE\n", "Set", "B", "1", "\xFF[x]\n[Set]\nA=\xFE\nB=1\n"},
        {"keeps a UTF-8 mark", "\xEF\xBB\xBF[Set]\nA=1\n", "Set", "A", "2", "\xEF\xBB\xBF[Set]\nA=2\n"},
        // A file whose lines end with CR alone is changed in place and
        // keeps its line ends.
        {"CR alone: replaces", "[Set]\rA=1\rB=2\r", "Set", "A", "3", "[Set]\rA=3\rB=2\r"},
        {"CR alone: adds a key", "[Set]\rA=1\r\r[Web]\rx=1\r", "Set", "B", "2", "[Set]\rA=1\rB=2\r\r[Web]\rx=1\r"},
        {"CR alone: adds the section", "[Web]\rx=1\r", "Set", "A", "1", "[Web]\rx=1\r\r[Set]\rA=1\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument document(c.before);
        document.SetValue(c.section, c.key, c.value);
        EXPECT_EQ(document.Bytes(), c.after);
        // Every edit must also read back as the value written.
        EXPECT_EQ(document.Value(c.section, c.key), std::string(c.value));
    }
}

TEST(IniWrite, RefusesTextThatWouldNotReadBackAsWritten)
{
    // Refused: CR, LF or NUL anywhere; "]" in a section name; "=" in a key. Also refused is any
    // key that would read back as a section, a comment, nothing, or a name trimmed differently.
    struct Case {
        std::string section, key, value;
    } cases[] = {
        {"Set", "A", "1\r\nInjected=1"}, // a value's line break would start a line
        {"Set", "A", "1\rB=2"},
        {"Set", "A", std::string("1\0", 2)},
        {"Set", "A\n[Web]", "1"},       // a key's too
        {"Set\nX", "A", "1"},
        {"Se]t", "A", "1"},              // the section's name would end at "]"
        {"Set", "A=B", "1"},             // the key would end at "="
        {"Set", "[Web]", "1"},           // a section
        {"Set", "[Web", "1"},
        {"Set", ";A", "1"},              // a comment
        {"Set", " ", "1"},
        {"Set", "", "1"},
        {"Set", " A", "1"},              // read back as "A"
        {"Set", "A\t", "1"},
    };
    TempFolder folder;
    const std::string before = "[Set]\r\nA=0\r\n";
    WriteFile(folder / "s.002", before);
    IniFile file(folder / "s.002");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section + "/" + c.key + "=" + c.value);
        // Both IniFile and IniDocument raise invalid_argument, and the document's bytes stay
        // exactly as they were.
        EXPECT_THROW(file.WriteString(c.section, c.key, c.value), std::invalid_argument);
        IniDocument document(before);
        EXPECT_THROW(document.SetValue(c.section, c.key, c.value), std::invalid_argument);
        EXPECT_EQ(document.Bytes(), before);
    }
    // The refused writes left nothing to save, so the file keeps its bytes.
    file.UpdateFile();
    EXPECT_EQ(ReadFile(folder / "s.002"), before);
    // What may stand in a key or a value stays as it is.
    IniDocument document(before);
    document.SetValue("Set", "a[b];c", " \"x\" = ; [y] ");
    // The new key follows "A=0" and takes the file's CR LF ending.
    EXPECT_EQ(document.Bytes(), before + "a[b];c= \"x\" = ; [y] \r\n");
}

TEST(IniFile, WritesReachTheDiskOnlyWithUpdateFile)
{
    TempFolder folder;
    const std::string path = folder / "s.002";
    WriteFile(path, "[Set]\nA=1\n");
    IniFile file(path);
    // WriteBool stores true as "1"; the read below sees -7 from memory while the disk still holds
    // 1.
    file.WriteInteger("Set", "A", -7);
    file.WriteBool("Set", "B", true);
    EXPECT_EQ(file.ReadInteger("Set", "A", 0), -7);
    EXPECT_EQ(ReadFile(path), "[Set]\nA=1\n");
    file.UpdateFile();
    // The new "B=1" follows the file's LF line ends.
    EXPECT_EQ(ReadFile(path), "[Set]\nA=-7\nB=1\n");
}

TEST(IniFile, ReadsAgainWhenTheFileChanged)
{
    TempFolder folder;
    const std::string path = folder / "s.url";
    WriteFile(path, "[InternetShortcut]\nURL=http://one/\n");
    IniFile file(path);
    EXPECT_EQ(file.ReadString("InternetShortcut", "URL", ""), "http://one/");
    // The next read sees the rewritten address without a new IniFile; after removal, the default
    // comes back.
    WriteFile(path, "[InternetShortcut]\nURL=http://second/\n");
    EXPECT_EQ(file.ReadString("InternetShortcut", "URL", ""), "http://second/");
    std::filesystem::remove(path);
    EXPECT_EQ(file.ReadString("InternetShortcut", "URL", "gone"), "gone");
}

TEST(IniFile, DamagedFilesReadWhatTheyCanAndLoseNothing)
{
    TempFolder folder;
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"binary", std::string("\0\x01\x02[Set]\0=\xFF\n\x80\x81", 12) + "\n[Set]\nA=1\n"},
        {"a line of a megabyte", "[Set]\nHuge=" + std::string(1 << 20, 'q') + "\nA=1\n"},
        {"no final newline", "[Other]\nkeep=me\n[Set]\nA=1"},
        {"mixed line ends and a lone CR", "[Set]\r\nA=1\n\rodd\r\n"},
        {"bytes that are no UTF-8", "[\xC0\xC1]\n\xF5=\xFF\n[Set]\nA=1\n"},
        {"a folder-sized name", std::string(70000, '[') + "\n[Set]\nA=1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "damaged.002";
        WriteFile(path, c.bytes);
        IniFile file(path);
        // Every case but the empty file holds "A=1"; the empty file gives the default 5.
        const bool hasA = c.bytes.find("A=1") != std::string::npos;
        EXPECT_EQ(file.ReadInteger("Set", "A", 5), hasA ? 1 : 5);
        file.WriteInteger("Set", "B", 2);
        file.UpdateFile();
        // A fresh IniFile reads the saved file again, so B must really be on disk.
        EXPECT_EQ(IniFile(path).ReadInteger("Set", "B", 0), 2);
        if (hasA) {
            EXPECT_EQ(IniFile(path).ReadInteger("Set", "A", 0), 1);
        }
        // Without the added line, every byte is as it was; a last line
        // without newline has got one.
        std::string withoutB = ReadFile(path);
        const size_t b = withoutB.find("B=2");
        ASSERT_NE(b, std::string::npos);
        // Removes the B line up to and including its "\n".
        withoutB.erase(b, withoutB.find('\n', b) + 1 - b);
        std::string expected = c.bytes;
        if (!expected.empty() && expected.back() != '\n')
            expected += '\n';
        // An empty file gains a whole "[Set]" section, so removing the B line alone cannot give
        // back the empty bytes, and that case is not compared.
        if (!c.bytes.empty()) {
            EXPECT_EQ(withoutB, expected);
        }
    }
}

TEST(IniFile, MissingFileReadsEmpty)
{
    TempFolder folder;
    const IniFile file(folder / "none.002");
    EXPECT_EQ(file.ReadString("Set", "ScrName", "x"), "x");
    EXPECT_TRUE(file.ReadSection("Web").empty());
    // A folder at the path reads like an empty file, so the default comes back.
    const IniFile folderAsFile(folder.path());
    EXPECT_EQ(folderAsFile.ReadInteger("Set", "A", 3), 3);
}

TEST(IniFile, SpecialFilesNeverBlockAndAreNeverWrittenOver)
{
    // A FIFO where the file is expected: opening it for reading would wait
    // for a writer forever.
    TempFolder folder;
    const std::string path = folder / "fifo.002";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Runs in a child with ResultInChild's limit of 10, so a blocked open ends the child instead
    // of the test.
    const int result = testsupport::ResultInChild(
        [&] {
            IniFile file(path);
            if (file.ReadInteger("Set", "WebInterval", 10) != 10 || !file.ReadSection("Web").empty())
                return 1;
            // The save must fail with a FileWriteError whose message names the path and says it is
            // not a regular file.
            file.WriteInteger("Set", "WebInterval", 5);
            try {
                file.UpdateFile();
                return 2; // the FIFO was replaced by a file
            } catch (const util::FileWriteError &error) {
                const std::string message = error.what();
                return message.find(path) != std::string::npos && message.find("not a regular file") != std::string::npos
                           ? 0
                           : 3;
            }
        },
        10);
    EXPECT_EQ(result, 0) << "1: read something, 2: written over, 3: message, 142: blocked";
    struct stat info;
    // lstat looks at the path itself, so this confirms the FIFO is still there and has not been
    // replaced.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(IniFile, MemoryStaysNearTheFileSize)
{
    // 20 MB of empty lines once took 3.6 GB: every line was an object of
    // its own. Read, list, write and save each file in a child process and
    // compare the child's peak memory before and after.
#ifdef ADDRESS_SANITIZER
    constexpr size_t kBytes = 4 << 20; // the unoptimised sanitizer build parses slowly
#else
    constexpr size_t kBytes = 20 << 20;
#endif
    // Appends whole lines after the head until there are at least kBytes, so the result may exceed
    // it by less than one line; the reserve avoids regrowing.
    auto repeated = [](std::string_view head, std::string_view line) {
        std::string bytes(head);
        bytes.reserve(kBytes + line.size());
        while (bytes.size() < kBytes)
            bytes += line;
        return bytes;
    };
    // Writes the bytes FF FE, then each ASCII byte followed by a zero byte: 2n + 2 bytes of
    // little-endian UTF-16.
    auto utf16 = [](const std::string &ascii) {
        std::string bytes = "\xFF\xFE";
        bytes.reserve(2 * ascii.size() + 2);
        for (char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    struct Case {
        const char *what;
        std::function<std::string()> bytes;
    } cases[] = {
        {"empty lines", [&] { return repeated("", "\n"); }},
        {"keys", [&] { return repeated("[Web]\n", "a=\n"); }},
        {"sections", [&] { return repeated("", "[s]\n"); }},
        {"comments", [&] { return repeated("", ";\r\n"); }},
        {"UTF-16 empty lines", [&] { return utf16(repeated("[Web]\r\n", "\r\n").substr(0, kBytes / 2)); }},
    };
    TempFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "big.002";
        size_t size = 0;
        {
            // The test's copy of the bytes is freed when this block ends, before the child starts.
            const std::string bytes = c.bytes();
            size = bytes.size();
            WriteFile(path, bytes);
        }
        const int result = testsupport::ResultInChild(
            [&] {
                auto peakBytes = [] {
                    struct rusage usage;
                    getrusage(RUSAGE_SELF, &usage);
                    // On Linux ru_maxrss counts kilobytes, so multiplying by 1024 gives bytes.
                    return static_cast<size_t>(usage.ru_maxrss) * 1024;
                };
#ifndef ADDRESS_SANITIZER
                // Should the engine grow per line again, the child fails
                // before it takes the machine's memory.
                const struct rlimit limit = {size_t(2) << 30, size_t(2) << 30};
                setrlimit(RLIMIT_DATA, &limit);
#endif
                const size_t before = peakBytes();
                IniFile file(path);
                file.ReadString("Set", "ScrName", "");
                file.ReadSection("Web");
                file.WriteInteger("Set", "WebInterval", 5);
                file.UpdateFile();
                // A write lost across the save returns 1.
                if (file.ReadInteger("Set", "WebInterval", 0) != 5)
                    return 1;
                const size_t grown = peakBytes() - before;
                std::fprintf(stderr, "%zu bytes read with %zu bytes more at the peak\n", size, grown);
                // The growth allowed is ten times the file plus 32 MiB: for 20 MiB, 200 + 32 = 232
                // MiB.
                return grown < 10 * size + (32 << 20) ? 0 : 2;
            },
            120);
        EXPECT_EQ(result, 0) << "1: the write was lost, 2: too much memory";
    }
}

TEST(IniFile, Utf16FilesAreReadAndWrittenBackInUtf16)
{
    // What a Windows editor saves as "Unicode", in both byte orders.
    const std::u16string before =
        u"[Set]\r\nScrName=夜空 \U0001F319\r\nWebInterval=5\r\n\r\n[Web]\r\nhttp://example.org/?a**b=1\r\n";
    const std::u16string after = u"[Set]\r\nScrName=夜空 \U0001F319\r\nWebInterval=7\r\nMouseMove=1\r\n\r\n"
                                 u"[Web]\r\nhttp://example.org/?a**b=1\r\n\r\n[Caption]\r\nX=3\r\n";
    // Writes the byte order mark, then each 16-bit unit, high byte first when big-endian. A
    // character outside the basic plane is already two units in a u16string.
    auto encoded = [](const std::u16string &text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };
    TempFolder folder;
    const std::string path = folder / "unicode.002";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        WriteFile(path, encoded(before, bigEndian));
        IniFile file(path);
        // Reads come back as UTF-8 whatever the file's byte order.
        EXPECT_EQ(file.ReadString("Set", "ScrName", ""), "夜空 \xF0\x9F\x8C\x99");
        EXPECT_EQ(file.ReadInteger("Set", "WebInterval", 10), 5);
        // The listing keeps "**" undecoded.
        EXPECT_EQ(file.ReadSection("Web"), (ini::TStringList{"http://example.org/?a**b"}));
        file.WriteInteger("Set", "WebInterval", 7);
        file.WriteBool("Set", "MouseMove", true);
        file.WriteInteger("Caption", "X", 3);
        file.UpdateFile();
        // The save keeps the mark and byte order. It changes WebInterval in place, adds MouseMove
        // after the section's last line and adds the Caption section after a blank line, all with
        // CR LF.
        EXPECT_EQ(ReadFile(path), encoded(after, bigEndian));

        // A text that is no UTF-8 cannot join it: the save is refused.
        IniFile again(path);
        // UpdateFile must throw and leave the file as it was last saved.
        again.WriteString("Set", "Author", "\xC4\xE3\xBA\xC3");
        EXPECT_THROW(again.UpdateFile(), util::FileWriteError);
        EXPECT_EQ(ReadFile(path), encoded(after, bigEndian));
    }

    // Damaged UTF-16 (a lone surrogate, an odd last byte) reads what it can
    // and is never written over.
    for (const std::string &damage : {std::string("\x00\xD8", 2), std::string("\x41", 1)}) {
        // The damage follows valid content, so the read before it still finds 5.
        const std::string bytes = encoded(u"[Set]\r\nWebInterval=5\r\n", false) + damage;
        WriteFile(path, bytes);
        IniFile file(path);
        EXPECT_EQ(file.ReadInteger("Set", "WebInterval", 10), 5);
        file.WriteInteger("Set", "WebInterval", 6);
        try {
            file.UpdateFile();
            ADD_FAILURE() << "a damaged UTF-16 file was written over";
        } catch (const util::FileWriteError &error) {
            // The error names UTF-16, and the file's bytes stay untouched.
            EXPECT_NE(std::string(error.what()).find("UTF-16"), std::string::npos) << error.what();
        }
        EXPECT_EQ(ReadFile(path), bytes);
    }
}
