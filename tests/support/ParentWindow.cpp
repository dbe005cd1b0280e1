// A window of "another program" for the preview to live in, as the display
// settings of a desktop would give one: it prints its X11 window id and
// stays until it is ended.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Preview parent"));
    const int width = argc > 1 ? std::atoi(argv[1]) : 240;
    const int height = argc > 2 ? std::atoi(argv[2]) : 180;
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
