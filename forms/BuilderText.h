// Texts written by the saver builder. The builder runs on Windows and writes
// its texts (the settings' names, author, addresses, the readme) in the
// system's code page; its own users' is simplified Chinese. The program
// keeps such texts as the bytes it read, so that a save writes back exactly
// those bytes, and decodes them only where they are shown.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace forms {

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped),
// otherwise GB18030, the superset of the simplified Chinese character set
// GB2312 (and of GBK, the Windows code page 936).
QString DecodeBuilderText(const QByteArray &bytes);
QString BuilderText(const std::string &bytes);

// GB18030 through the C library's iconv; what DecodeBuilderText falls back
// on when Qt offers no GB18030 decoder.
QString DecodeGb18030WithIconv(const QByteArray &bytes);

} // namespace forms
