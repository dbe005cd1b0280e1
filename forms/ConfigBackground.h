// The settings dialog's background picture, drawn to look like a window: a
// light grey face, a darker grey strip down the left edge and a darker grey
// title bar along the top with a small window symbol at its left end.
#pragma once

#include <QColor>
#include <QPixmap>

namespace forms {

inline constexpr int kConfigBackgroundWidth = 442;
inline constexpr int kConfigBackgroundHeight = 342;
// The drawn title bar's height and the left strip's width.
inline constexpr int kConfigTitleBarHeight = 28;
inline constexpr int kConfigStripWidth = 20;

// Drawn in shades of face, the window colour of the controls in front of it.
QPixmap DrawConfigBackground(const QColor &face);

} // namespace forms
