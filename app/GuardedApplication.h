// The application object: an exception that escapes an event handler ends
// neither the program nor the show. It is written to standard error once.
#pragma once

#include <QApplication>

class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
