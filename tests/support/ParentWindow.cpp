// A window of "another program" for the preview to live in, as the display
// settings of a desktop would give one: it prints its X11 window id and
// stays until it is ended.
//
// With --report-input it also prints, a line each, what reaches it: "key
// TEXT" (or the key's name, or a combination such as "Alt+F"), "press
// BUTTON" (Qt's number: 1 left, 2 right, 4 middle), "move X Y" in its own
// coordinates, and "active 1" or "active 0" as it gains or loses the
// keyboard focus; the Wayland end-to-end tests read these.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class InputReportingWindow : public QWidget
{
public:
    explicit InputReportingWindow(bool reporting) : reporting_(reporting) { setMouseTracking(reporting); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!reporting_)
            return;
        // A key with a modifier held reads as the combination ("Alt+F").
        const QString text = event->text();
        const bool printable = text.size() == 1 && text[0].isPrint() && !text[0].isSpace();
        const bool combination = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                                 && event->key() != Qt::Key_Control && event->key() != Qt::Key_Alt
                                 && event->key() != Qt::Key_Meta;
        report(QStringLiteral("key ")
               + (combination ? QKeySequence(event->keyCombination()).toString()
                              : printable ? text : QKeySequence(event->key()).toString()));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (reporting_)
            report(QStringLiteral("press %1").arg(static_cast<int>(event->button())));
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (reporting_) {
            const QPoint at = event->position().toPoint();
            report(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
        }
    }

    void changeEvent(QEvent *event) override
    {
        if (reporting_ && event->type() == QEvent::ActivationChange)
            report(QStringLiteral("active %1").arg(isActiveWindow() ? 1 : 0));
        QWidget::changeEvent(event);
    }

private:
    bool reporting_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList sizes = application.arguments().mid(1);
    const bool reporting = sizes.removeAll(QStringLiteral("--report-input")) > 0;
    InputReportingWindow window(reporting);
    window.setWindowTitle(QStringLiteral("Preview parent"));
    const int width = sizes.size() > 0 ? sizes[0].toInt() : 240;
    const int height = sizes.size() > 1 ? sizes[1].toInt() : 180;
    window.setGeometry(100, 100, width, height);
    QPalette grey = window.palette();
    grey.setColor(QPalette::Window, QColor(90, 90, 90));
    window.setPalette(grey);
    window.setAutoFillBackground(true);
    window.show();
    std::printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return application.exec();
}
