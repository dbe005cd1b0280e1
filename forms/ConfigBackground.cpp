/*
 * Paints the settings dialog's window-like background into a pixmap of the header's fixed size.
 * Everything is a shade of the face colour except the small window symbol.
 */
#include "ConfigBackground.h"

#include <QPainter>

namespace forms {

QPixmap DrawConfigBackground(const QColor &face)
{
    QPixmap picture(kConfigBackgroundWidth, kConfigBackgroundHeight);
    picture.fill(face);
    QPainter painter(&picture);

    // darker(118) divides the brightness by 1.18, so a value of 236 becomes 200. The strip is
    // lighter than the title bar, and the edge is darker than both.
    const QColor titleBar = face.darker(118);
    const QColor strip = face.darker(109);
    const QColor edge = face.darker(150);

    painter.fillRect(0, 0, kConfigBackgroundWidth, kConfigTitleBarHeight, titleBar);
    painter.fillRect(0, kConfigTitleBarHeight, kConfigStripWidth, kConfigBackgroundHeight - kConfigTitleBarHeight,
                     strip);
    painter.setPen(edge);
    painter.drawLine(0, kConfigTitleBarHeight, kConfigBackgroundWidth - 1, kConfigTitleBarHeight);
    painter.drawLine(kConfigStripWidth, kConfigTitleBarHeight, kConfigStripWidth, kConfigBackgroundHeight - 1);
    // The outline uses width - 1 and height - 1 because a one-pixel pen on these values lands on
    // the last column and row, inside the pixmap.
    painter.drawRect(0, 0, kConfigBackgroundWidth - 1, kConfigBackgroundHeight - 1);

    // The window symbol at the title bar's left end: a small window with a
    // title strip of its own.
    const QRect symbol(13, 7, 18, 14);
    painter.fillRect(symbol, Qt::white);
    painter.fillRect(QRect(symbol.left(), symbol.top(), symbol.width(), 4), QColor(58, 82, 120));
    painter.setPen(QColor(70, 70, 70));
    painter.drawRect(symbol.adjusted(0, 0, -1, -1));
    return picture;
}

} // namespace forms
