#include "QuietNotices.h"

#include <QLoggingCategory>

void QuietNotices()
{
    // One call for them all: each call replaces the rules of the last.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\n"
                                                    "qt.multimedia.ffmpeg*.info=false\n"
                                                    "qt.qpa.wayland.textinput.warning=false"));
}
