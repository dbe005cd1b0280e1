// The faces of the dialog and the preview. The windows were laid out for
// "MS Sans Serif" and "Comic Sans MS"; where those are not installed, faces
// of the same build stand in (Liberation Sans has Arial's metrics, Comic Neue
// is drawn after Comic Sans).
#pragma once

#include <QFont>
#include <QStringList>

namespace forms {

inline QFont SansFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

inline QFont ComicFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

} // namespace forms
