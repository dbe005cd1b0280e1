#include "CopySite.h"

#include "copies/logic/CopyRules.h"

#include <QString>
#include <QUrl>

namespace copies {

std::string AsciiAddress(const std::string &address)
{
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid())
        return std::string();
    // Fully encoded: the host by its ACE name, the rest percent-encoded.
    return url.toEncoded().toStdString();
}

bool MayKeepAsCopy(const std::string &item, const std::string &shown)
{
    return SameSite(AsciiAddress(item), AsciiAddress(shown));
}

} // namespace copies
