// What every show window is made of, whichever screen it is on.
#pragma once

#include <QString>

#include <cstdint>

class QStatusBar;
class QWidget;
class TPageCopies;

// Black until a page paints.
void MakeBlack(QWidget *widget);
// A status bar in the desktop's colours, hidden until the show shows it.
QStatusBar *MakeStatusBar(QWidget *window);
// Where the pages shown on a screen keep their storage from run to run:
// per user and saver (by its storage name, core/SaverName.h), and per screen, as the engine keeps a storage folder
// for one browser at a time. Empty where there is no data folder.
QString PageStorageFolder(int32_t screenNumber);
// The store of this saver's pages' last good copies, shared by its screens:
// in the user's cache, per user and saver (by its storage name).
TPageCopies &SaverCopies();
