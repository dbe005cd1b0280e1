/*
 * Draws the settings dialog's flat controls over Fusion and keeps the application-wide tooltip
 * delay. TFlatStyle is a proxy over a Fusion style of its own, shared through Shared(). It
 * repaints check boxes, radio buttons, group boxes and spin boxes and hands every other element to
 * Fusion. The delay lives in THintDelayStyle, which SetApplicationHintDelay installs as the
 * application's style. TFlatStyle's styleHint asks the application style for the delay, so widgets
 * with the flat style follow it as well.
 */
#include "FlatStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace forms {

namespace {

// The application's style with another tooltip delay.
class THintDelayStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of base, so each proxy needs a style object of its own.
    THintDelayStyle(QStyle *base, int delay) : QProxyStyle(base), m_delay(delay) {}

    void setDelay(int delay) { m_delay = delay; }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Only the wake-up delay is replaced; every other hint comes from the base style.
        if (hint == SH_ToolTip_WakeUpDelay)
            return m_delay;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_delay;
};

// Creates a new style object on each call. When Fusion is not available, it creates another style
// of the application style's kind.
QStyle *FusionStyle()
{
    QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style ? style : QStyleFactory::create(QApplication::style()->name());
}

// The tick's three points are fractions of box, so it scales with the indicator. In a 13-pixel box
// it runs from (2.86, 6.76) down to (5.46, 9.36) and up to (10.14, 3.64), measured from the box's
// corner.
void DrawCheckMark(QPainter *painter, const QRectF &box, const QColor &color)
{
    QPainterPath mark;
    mark.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    mark.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(color, 1.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(mark);
}

} // namespace

TFlatStyle::TFlatStyle() : QProxyStyle(FusionStyle()) {}

TFlatStyle *TFlatStyle::Shared()
{
    // The QPointer turns null when the application object deletes the style. A later call then
    // builds a new style instead of returning a dangling pointer.
    static QPointer<TFlatStyle> shared;
    if (!shared) {
        shared = new TFlatStyle();
        shared->setParent(qApp);
    }
    return shared;
}

void TFlatStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    // An enabled control draws its mark in the text colour on the base colour; a disabled one uses
    // the border grey on the window colour. Colours come from the Active group in both cases, so
    // an inactive window looks the same.
    const bool enabled = option->state & State_Enabled;
    const QColor mark = enabled ? option->palette.color(QPalette::Active, QPalette::Text) : kFlatBorderColor;
    const QColor fill = enabled ? option->palette.color(QPalette::Active, QPalette::Base)
                                : option->palette.color(QPalette::Active, QPalette::Window);
    switch (element) {
    case PE_IndicatorCheckBox: {
        painter->save();
        // One pixel comes off the right and bottom edges because a non-antialiased one-pixel
        // rectangle covers width + 1 pixels; this keeps the border inside option->rect.
        const QRect box = option->rect.adjusted(0, 0, -1, -1);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(kFlatBorderColor);
        painter->setBrush(fill);
        painter->drawRect(box);
        // The partly checked state fills a grey square inset by 3 at the top-left and 2 at the
        // bottom-right. That leaves two clear pixels between it and the border on every side.
        if (option->state & State_On)
            DrawCheckMark(painter, QRectF(box), mark);
        else if (option->state & State_NoChange)
            painter->fillRect(box.adjusted(3, 3, -2, -2), kFlatBorderColor);
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        // The half-pixel inset puts the antialiased one-pixel outline on pixel centres, inside
        // option->rect.
        const QRectF circle = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(kFlatBorderColor, 1));
        painter->setBrush(fill);
        painter->drawEllipse(circle);
        if (option->state & State_On) {
            // The dot is inset by 30% of the diameter on each side, leaving 40% of it. A 13-pixel
            // rect gives a 12-pixel circle and a dot 4.8 pixels wide.
            const qreal inset = circle.width() * 0.3;
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void TFlatStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const
{
    // If the cast fails, drawing falls through to the base style, as it does for every other
    // control.
    if (control == CC_GroupBox) {
        if (const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option)) {
            painter->save();
            const QFontMetrics &metrics = box->fontMetrics;
            // The frame starts half a text line down, so its top line runs through the middle of
            // the title.
            const int frameTop = metrics.height() / 2;
            painter->setPen(kFlatBorderColor);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(box->rect.adjusted(0, frameTop, -1, -1));
            if (!box->text.isEmpty()) {
                // The title stands on the top line, on the window's colour.
                const QRect title(box->rect.left() + 7, box->rect.top(), metrics.horizontalAdvance(box->text) + 4,
                                  metrics.height());
                // Filling the title's rectangle with the window brush hides the frame line behind
                // the text. The title starts 7 pixels in from the left, with 2 pixels of padding
                // on each side of the text.
                painter->fillRect(title, box->palette.brush(QPalette::Window));
                const QColor text = (box->state & State_Enabled) ? box->palette.color(QPalette::Active, QPalette::WindowText)
                                                                 : kFlatBorderColor;
                painter->setPen(text);
                painter->drawText(title, Qt::AlignCenter | Qt::TextShowMnemonic, box->text);
            }
            painter->restore();
            return;
        }
    }
    if (control == CC_SpinBox) {
        if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
            painter->save();
            // The button colour fills the whole control, and the one-pixel frame is drawn only
            // when spin->frame asks for it.
            painter->fillRect(spin->rect, spin->palette.brush(QPalette::Button));
            painter->setPen(kFlatBorderColor);
            painter->setBrush(Qt::NoBrush);
            if (spin->frame)
                painter->drawRect(spin->rect.adjusted(0, 0, -1, -1));
            const struct {
                SubControl part;
                PrimitiveElement arrow;
                QAbstractSpinBox::StepEnabledFlag step;
            } buttons[] = {{SC_SpinBoxUp, PE_IndicatorArrowUp, QAbstractSpinBox::StepUpEnabled},
                           {SC_SpinBoxDown, PE_IndicatorArrowDown, QAbstractSpinBox::StepDownEnabled}};
            for (const auto &button : buttons) {
                if (!(spin->subControls & button.part))
                    continue;
                // subControlRect is forwarded to the base style, so the buttons sit where Fusion
                // lays them out.
                const QRect area = subControlRect(CC_SpinBox, spin, button.part, widget);
                const bool pressed = (spin->activeSubControls & button.part) && (spin->state & State_Sunken);
                if (pressed)
                    painter->fillRect(area, spin->palette.color(QPalette::Button).darker(115));
                painter->setPen(kFlatBorderColor);
                // A line left of each button divides it from the text. The down button also gets a
                // line along its top, which divides the two buttons.
                painter->drawLine(area.left() - 1, area.top(), area.left() - 1, area.bottom());
                if (button.part == SC_SpinBoxDown)
                    painter->drawLine(area.left(), area.top() - 1, area.right(), area.top() - 1);
                QStyleOption arrow(*spin);
                arrow.rect = area.adjusted(2, 1, -2, -1);
                const bool stepEnabled = (spin->state & State_Enabled) && (spin->stepEnabled & button.step);
                // An arrow is drawn enabled only while the widget is enabled and the spin box
                // allows that step; otherwise it is drawn with no state.
                arrow.state = stepEnabled ? (State_Enabled | State_On) : State_None;
                // The call goes through proxy() so that a style wrapping this one can still change
                // the arrows.
                proxy()->drawPrimitive(button.arrow, &arrow, painter, widget);
            }
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TFlatStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returnData) const
{
    // The tooltip delay is the application's, as for every other widget.
    if (hint == SH_ToolTip_WakeUpDelay && QApplication::style() != this)
        return QApplication::style()->styleHint(hint, option, widget, returnData);
    // When the flat style is itself the application style, the test above is false and the hint
    // comes from the base, so the style never asks itself.
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void SetApplicationHintDelay(int milliseconds)
{
    // A delay style already installed is updated in place, so repeated calls never stack proxies.
    if (auto *style = dynamic_cast<THintDelayStyle *>(QApplication::style())) {
        style->setDelay(milliseconds);
        return;
    }
    // The new proxy gets a fresh style of the current style's kind as its base, because the proxy
    // owns its base.
    QApplication::setStyle(new THintDelayStyle(QStyleFactory::create(QApplication::style()->name()), milliseconds));
}

} // namespace forms
