// The flat look of the settings dialog's check boxes, radio buttons, group
// boxes and spin box: a one-pixel border of RGB(143, 143, 143) and no
// shading, drawn over Qt's Fusion style. And the application-wide delay
// before a tooltip shows.
#pragma once

#include <QColor>
#include <QProxyStyle>

namespace forms {

inline const QColor kFlatBorderColor(143, 143, 143);

class TFlatStyle : public QProxyStyle {
public:
    TFlatStyle();

    // The one style the flat controls of the process share; it lives as long
    // as the application object.
    static TFlatStyle *Shared();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

// Sets how long the pointer must rest on a widget before its tooltip shows,
// for every widget of the application.
void SetApplicationHintDelay(int milliseconds);

} // namespace forms
