// The one way a show window gets its browser, the primary window's and every
// other screen's alike.
#pragma once

#include <cstdint>

class QStatusBar;
class QWidget;
class TEmbeddedWB;
class TPageWalker;

// A browser made for window (whose layout holds statusBar) and placed above
// the bar: new windows refused as the settings say, the status and title
// texts on the bar (shown as the settings say), the Web settings applied,
// and walker given the browser, told when a page is complete or out of
// reach, and given a place beside it for the pages' last good copies. Its
// storage is the screen's own. Throws what the browser's creation throws.
TEmbeddedWB *MakeShowBrowser(QWidget *window, QStatusBar *statusBar, TPageWalker *walker, int32_t screenNumber);

// The Web settings as the browser's download and look options.
void ApplyWebOptions(TEmbeddedWB *Browser);
