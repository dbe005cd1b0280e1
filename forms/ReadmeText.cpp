#include "ReadmeText.h"

#include "util/PathUtils.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace forms {

namespace {

QString WithNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

std::string FindReadme(const std::string &folder)
{
    if (folder.empty())
        return {};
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

QString DecodeGb18030WithIconv(const QByteArray &bytes)
{
    iconv_t converter = iconv_open("UTF-8", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray out;
    std::vector<char> buffer(4096);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char *outPointer = buffer.data();
        size_t outLeft = buffer.size();
        const size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
        out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that is no GB18030: shown as the replacement character.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return QString::fromUtf8(out);
}

QString DecodeReadme(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return WithNewlines(text);
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid())
        return WithNewlines(gb18030.decode(bytes));
    return WithNewlines(DecodeGb18030WithIconv(bytes));
}

QString LoadReadme(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeReadme(file.read(kMaxReadmeBytes));
}

} // namespace forms
