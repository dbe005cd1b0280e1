/*
 * Paints a stored picture over black, scaled to fit and centred, with an optional note in a dark
 * rounded box at the lower right; ShowCopy or ShowBlack sets what paintEvent draws, asks for a
 * repaint and shows the widget.
 */
#include "CopyView.h"

#include <QPainter>
#include <QPainterPath>

TCopyView::TCopyView(QWidget *parent)
    : QWidget(parent)
{
    // paintEvent fills its whole rect black first, so Qt need not clear it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void TCopyView::ShowCopy(const QImage &picture, const QString &note)
{
    m_picture = picture;
    m_note = note;
    update();
    show();
}

void TCopyView::ShowBlack()
{
    // A null picture makes paintEvent stop after the black fill, so no note is drawn either.
    m_picture = QImage();
    m_note.clear();
    update();
    show();
}

void TCopyView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // The copy was taken at this size; another is scaled, keeping its shape.
    const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    // A 1920x1080 picture in a 1000x1000 view fits as 1000x562, its top at (1000-562)/2 = 219.
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
    if (m_note.isEmpty())
        return;
    // Small, grey on a dark ground, in the lower right corner.
    QFont font = painter.font();
    // A 1080-pixel-high view gives 12 points; below 810 pixels the size stays at 9.
    font.setPointSizeF(std::max(9.0, height() / 90.0));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int margin = metrics.height() / 2;
    QRect box = metrics.boundingRect(m_note).adjusted(-margin, -margin / 2, margin, margin / 2);
    box.moveBottomRight(rect().bottomRight() - QPoint(margin, margin));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(box, margin / 2.0, margin / 2.0);
    painter.fillPath(ground, QColor(0, 0, 0, 160));
    painter.setPen(QColor(210, 210, 210));
    painter.drawText(box, Qt::AlignCenter, m_note);
}
