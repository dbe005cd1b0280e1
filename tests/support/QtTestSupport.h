// Runs the Qt event loop in tests until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace testsupport {

// Processes events until condition() is true or timeoutMs pass; returns
// whether it became true.
inline bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Processes events for ms milliseconds.
inline void Spin(int ms)
{
    WaitFor([] { return false; }, ms);
}

} // namespace testsupport
