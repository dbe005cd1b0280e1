// A program that starts the browser host once, as the show does, and says
// what came of it: "created" with how pages are drawn ("software" or
// "opengl"), "complete <address>" for a page it is given, or "error: <why>"
// when the engine cannot start. With "stay" after the address it then says
// "renderer <pid>" and runs on until it is ended. Exit codes: 0 loaded (or
// created, without an address), 3 the host could not be created, 4 no page
// completed within 30 seconds.
#include "browser/EmbeddedWB.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    try {
        TEmbeddedWB browser;
        const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
        std::printf("created %s\n", software ? "software" : "opengl");
        std::fflush(stdout);
        if (argc < 2)
            return 0;
        const bool stay = argc > 2 && std::string(argv[2]) == "stay";
        browser.OnDocumentComplete = [&](TEmbeddedWB *wb, const std::string &url) {
            std::printf("complete %s\n", url.c_str());
            if (stay)
                std::printf("renderer %lld\n", static_cast<long long>(wb->View()->page()->renderProcessPid()));
            std::fflush(stdout);
            if (!stay)
                QCoreApplication::exit(0);
        };
        browser.resize(320, 240);
        browser.show();
        browser.Navigate(argv[1]);
        if (!stay)
            QTimer::singleShot(30000, [] { QCoreApplication::exit(4); });
        return application.exec();
    } catch (const TEmbeddedWBError &error) {
        std::printf("error: %s\n", error.what());
        return 3;
    }
}
