/*
 * Parts every show window shares: a black background, a status bar in the desktop's palette, and
 * two function-local statics, the pages' store and the copies' store, each built on its first call
 * and kept until exit.
 */
#include "ShowWindowParts.h"

#include "copies/PageCopies.h"
#include "core/BrixScreensaverClass.h"
#include "core/SaverName.h"
#include "store/SaverStore.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStatusBar>

void MakeBlack(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Without this the palette's Window colour is never painted behind the widget.
    widget->setAutoFillBackground(true);
}

QStatusBar *MakeStatusBar(QWidget *window)
{
    auto *bar = new QStatusBar(window);
    bar->setSizeGripEnabled(false);
    // The bar keeps the desktop's colours on the black window: set one by
    // one, or the window's black would show through.
    const QPalette desktop = QApplication::palette(bar);
    QPalette palette = bar->palette();
    // Only these two roles are taken from the desktop; every other role stays as the bar already
    // had it.
    for (auto role : {QPalette::Window, QPalette::WindowText})
        palette.setColor(role, desktop.color(role));
    bar->setPalette(palette);
    bar->setAutoFillBackground(true);
    bar->hide();
    return bar;
}

TSaverStore &ShowStore()
{
    static TSaverStore store(SaverStorageName(SaverBaseName), TSaverStore::TUse::Show, SaverBaseName);
    return store;
}

TPageCopies &SaverCopies()
{
    static TPageCopies copies(TPageCopies::CacheHome(), QString::fromStdString(SaverStorageName(SaverBaseName)));
    return copies;
}
