/*
 * Finds, reads and decodes the saver's readme, turning Windows and lone carriage-return line ends
 * into newlines.
 */
#include "ReadmeText.h"

#include "util/PathUtils.h"
#include "util/RegularFile.h"

namespace forms {

namespace {

QString WithNewlines(QString text)
{
    // CRLF is replaced first; replacing lone CRs first would turn each CRLF into two newlines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

std::string FindReadme(const std::string &folder)
{
    if (folder.empty())
        return {};
    // folder is joined without a separator, so it must end with one. The exact lower-case name is
    // tried before the folder listing.
    const std::string exact = folder + "readme.txt";
    if (util::FileExists(exact))
        return exact;
    util::TStringList names;
    util::ListFolderFiles(folder, "readme.txt", names);
    for (const std::string &name : names)
        if (util::FileExists(folder + name))
            return folder + name;
    return {};
}

QString DecodeReadme(const QByteArray &bytes)
{
    return WithNewlines(DecodeBuilderText(bytes));
}

QString LoadReadme(const std::string &path)
{
    // Reads at most kMaxReadmeBytes of the file.
    const util::FileContents contents = util::ReadRegularFile(path, static_cast<size_t>(kMaxReadmeBytes));
    return DecodeReadme(QByteArray::fromStdString(contents.bytes));
}

} // namespace forms
