// Where a web page out of reach shows its last good copy: the picture, and
// a quiet note of its age in a corner, so that nobody takes a frozen clock
// for the time. Black, with no note, where there is nothing to show.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class TCopyView : public QWidget {
public:
    explicit TCopyView(QWidget *parent = nullptr);

    void ShowCopy(const QImage &picture, const QString &note);
    void ShowBlack();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    QString m_note;
};
