// The keyboard and the pointer held for the show's window while it shows,
// as screen savers hold them: keys and clicks on any screen reach the show
// whatever window another program brings up, and still reach the page
// inside it.
#pragma once

#include <QObject>

class QTimer;
class QWidget;

class TInputGrab : public QObject {
    Q_OBJECT

public:
    // window: the show's window, which outlives the grab.
    explicit TInputGrab(QWidget *window);
    ~TInputGrab() override;

    // Takes the grabs soon and keeps them until Release(): taken again
    // whenever the application let them go, and tried again while the
    // window is not viewable yet or another program holds a grab.
    void Hold();
    // Takes them again soon, after the window's native window was recreated.
    void TakeAgain();
    // Lets the keyboard and the pointer go.
    void Release();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Take();

    QWidget *m_window;
    QTimer *m_timer;
    bool m_holding = false;
};
