/*
 * Decodes the builder's texts. It tries UTF-8 first, then Qt's GB18030 decoder, and falls back to
 * iconv when Qt has none.
 */
#include "BuilderText.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace forms {

QString DecodeGb18030WithIconv(const QByteArray &bytes)
{
    iconv_t converter = iconv_open("UTF-8", "GB18030");
    // Without an iconv GB18030 converter, each byte becomes one Latin-1 character.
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
        // E2BIG only means the 4096-byte buffer filled; the loop writes the buffer out and goes
        // on. Any other failure, such as a bad byte or a sequence cut off at the end, skips one
        // input byte.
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

QString DecodeBuilderText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sends the whole text to GB18030, not just the bad part.
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    if (gb18030.isValid())
        return gb18030.decode(bytes);
    return DecodeGb18030WithIconv(bytes);
}

QString BuilderText(const std::string &bytes)
{
    return DecodeBuilderText(QByteArray::fromStdString(bytes));
}

} // namespace forms
