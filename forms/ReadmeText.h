// The saver's readme, as the settings dialog shows it.
#pragma once

#include "BuilderText.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace forms {

// The readme file in folder: "readme.txt", or, on a case-sensitive file
// system, the first file of that name in other letter case (a builder
// folder copied from Windows may hold "ReadMe.txt"); empty when none.
std::string FindReadme(const std::string &folder);

// The text of a readme's bytes, decoded as every text of the builder is
// (DecodeBuilderText). Line ends become "\n".
QString DecodeReadme(const QByteArray &bytes);

// The text of the readme file at path; empty when it cannot be read or is no
// regular file (a FIFO or device is never opened). Files beyond
// kMaxReadmeBytes are read up to that size.
inline constexpr qint64 kMaxReadmeBytes = 8 * 1024 * 1024;
QString LoadReadme(const std::string &path);

} // namespace forms
