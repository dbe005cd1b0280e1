// The readme as the settings dialog shows it: found in the builder's folder,
// read as UTF-8 or, when it is not valid UTF-8, as GB18030.
#include "TestSupport.h"
#include "forms/ReadmeText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

namespace {

struct ReadmeBytes {
    const char *name;
    QByteArray bytes;
    QString text;
};

void PrintTo(const ReadmeBytes &readme, std::ostream *out)
{
    *out << readme.name;
}

class DecodeReadmeTest : public ::testing::TestWithParam<ReadmeBytes> {};

TEST_P(DecodeReadmeTest, GivesTheText)
{
    const ReadmeBytes &readme = GetParam();
    EXPECT_EQ(forms::DecodeReadme(readme.bytes).toStdString(), readme.text.toStdString());
}

const ReadmeBytes kReadmes[] = {
    {"ascii_with_windows_line_ends", QByteArray("Thank you\r\nfor choosing\rthis saver."),
     QStringLiteral("Thank you\nfor choosing\nthis saver.")},
    {"utf8_with_byte_order_mark", QByteArray("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße")},
    {"utf8_chinese", QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD"), QString::fromUtf8("你好")},
    // Not valid UTF-8: the builder's readme files are GB2312, a part of GB18030.
    {"gb2312", QByteArray::fromHex("c4e3bac3a3accac0bde70d0a"), QString::fromUtf8("你好，世界\n")},
    {"gb18030_two_and_four_byte", QByteArray::fromHex("4772a8b981308938652095328236"),
     QString::fromUtf8("Grüße 𠀀")},
    {"gb18030_euro_and_latin", QByteArray::fromHex("a2e320a8a6"), QString::fromUtf8("€ é")},
    {"empty", QByteArray(), QString()},
};

INSTANTIATE_TEST_SUITE_P(Readmes, DecodeReadmeTest, ::testing::ValuesIn(kReadmes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadmeText, IconvAndQtReadGb18030Alike)
{
    // The fallback for a Qt without GB18030 must read what Qt reads.
    for (const QByteArray &bytes : {QByteArray::fromHex("c4e3bac3a3accac0bde7"),
                                    QByteArray::fromHex("4772a8b981308938652095328236"),
                                    QByteArray::fromHex("a2e320a8a6"), QByteArray("plain")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(forms::DecodeGb18030WithIconv(bytes).toStdString(),
                  forms::DecodeReadme(bytes).toStdString());
    }
    // A byte that is no GB18030 shows as the replacement character, and the
    // text after it survives.
    EXPECT_EQ(forms::DecodeGb18030WithIconv(QByteArray("a\xFF" "b")).toStdString(), "a\xEF\xBF\xBD" "b");
}

TEST(ReadmeText, FoundInTheBuilderFolderInAnyLetterCase)
{
    testsupport::TempFolder folder;
    EXPECT_EQ(forms::FindReadme(folder.path()), "");
    EXPECT_EQ(forms::FindReadme(""), "");

    testsupport::WriteFile(folder / "ReadMe.TXT", "copied from Windows");
    EXPECT_EQ(forms::FindReadme(folder.path()), folder / "ReadMe.TXT");
    EXPECT_EQ(forms::LoadReadme(forms::FindReadme(folder.path())).toStdString(), "copied from Windows");

    testsupport::WriteFile(folder / "readme.txt", "the exact name");
    EXPECT_EQ(forms::FindReadme(folder.path()), folder / "readme.txt");

    // A folder of that name is no readme.
    testsupport::TempFolder other;
    std::filesystem::create_directories(other / "readme.txt");
    EXPECT_EQ(forms::FindReadme(other.path()), "");
    EXPECT_EQ(forms::LoadReadme(other / "missing.txt"), QString());
}

TEST(ReadmeText, AFifoIsNoReadmeAndNeverWaitedOn)
{
    // Opening a FIFO for reading waits for a writer: the dialog would never open.
    testsupport::TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "readme.txt").c_str(), 0600), 0);
    const int result = testsupport::ResultInChild(
        [&] { return forms::LoadReadme(forms::FindReadme(folder.path())).isEmpty() ? 0 : 1; }, 10);
    EXPECT_EQ(result, 0) << "142: blocked";
}

} // namespace
