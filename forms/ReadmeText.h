// The saver's readme, as the settings dialog shows it.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace forms {

// The readme file in folder: "readme.txt", or, on a case-sensitive file
// system, the first file of that name in other letter case (a builder
// folder copied from Windows may hold "ReadMe.txt"); empty when none.
std::string FindReadme(const std::string &folder);

// The text of a readme's bytes: UTF-8 when they are valid UTF-8 (a
// byte-order mark dropped), otherwise GB18030, the superset of the simplified
// Chinese character set GB2312 of the builder's readme files. Line ends
// become "\n".
QString DecodeReadme(const QByteArray &bytes);

// GB18030 through the C library's iconv; what DecodeReadme falls back on
// when Qt offers no GB18030 decoder.
QString DecodeGb18030WithIconv(const QByteArray &bytes);

// The text of the readme file at path; empty when it cannot be read. Files
// beyond kMaxReadmeBytes are read up to that size.
inline constexpr qint64 kMaxReadmeBytes = 8 * 1024 * 1024;
QString LoadReadme(const std::string &path);

} // namespace forms
