// What every show window is made of, whichever screen it is on.
#pragma once

#include <QString>

#include <cstdint>

class QStatusBar;
class TSaverStore;
class QWidget;
class TPageCopies;

// Black until a page paints.
void MakeBlack(QWidget *widget);
// A status bar in the desktop's colours, hidden until the show shows it.
QStatusBar *MakeStatusBar(QWidget *window);
// The store of this saver's pages (cookies, storage, disk cache), per user
// and saver, held for the show's whole run: opened (and locked) on the
// first call, which comes before any browser is made, and closed at the
// program's exit, after every browser is gone.
TSaverStore &ShowStore();
// The store of this saver's pages' last good copies, shared by its screens:
// in the user's cache, per user and saver (by its storage name).
TPageCopies &SaverCopies();
