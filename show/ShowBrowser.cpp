/*
 * Makes a show window's browser, wires it to that window's walker and status bar, and turns the
 * saver's Web settings into the browser's option sets. MakeShowBrowser prepares the screen's
 * storage, puts the browser and then a copy view at the top of the window's layout, sends the
 * browser's completion and error events to the walker and hands the walker both; ApplyWebOptions
 * switches one option at a time.
 */
#include "ShowBrowser.h"

#include "CopyView.h"
#include "PageWalker.h"
#include "ShowWindowParts.h"
#include "browser/EmbeddedWB.h"
#include "core/BrixScreensaverClass.h"
#include "store/SaverStore.h"

#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Puts option into set when on and takes it out when off.
template <typename Option, typename Set>
void Switch(Set &set, Option option, bool on)
{
    if (on)
        set.insert(option);
    else
        set.erase(option);
}

} // namespace

TEmbeddedWB *MakeShowBrowser(QWidget *window, QStatusBar *statusBar, TPageWalker *walker, int32_t screenNumber)
{
    // Another screen starts from the first screen's storage as it is now:
    // a page signed in there is signed in here.
    TSaverStore &store = ShowStore();
    store.PrepareScreen(screenNumber);
    auto *browser = new TEmbeddedWB(window, TBrowserStorage{store.DataFolder(screenNumber), true,
                                                          store.CacheFolder(screenNumber),
                                                          TSaverStore::kCacheBytes});
    // The window's layout must be a QVBoxLayout; at index 0 the browser goes above the status bar,
    // and stretch 1 gives it the height the bar leaves.
    static_cast<QVBoxLayout *>(window->layout())->insertWidget(0, browser, 1);
    // Cancel is set only when the setting asks; otherwise it is left as the browser passed it.
    browser->OnNewWindow2 = [](TEmbeddedWB *, const std::string &, bool &Cancel) {
        if (SaverSetting.WebStopPopup)
            Cancel = true;
    };
    browser->OnNavigateError = [walker](TEmbeddedWB *, const std::string &, int) { walker->NavigateError(); };
    browser->OnDocumentComplete = [walker](TEmbeddedWB *, const std::string &) { walker->DocumentComplete(); };
    // One handler serves status and title, so the bar shows whichever text changed last.
    const auto showText = [statusBar](TEmbeddedWB *, const std::string &Text) {
        statusBar->showMessage(QString::fromStdString(Text));
    };
    browser->OnStatusTextChange = showText;
    browser->OnTitleChange = showText;
    browser->show();
    ApplyWebOptions(browser);
    statusBar->setVisible(SaverSetting.WebShowStatus);
    // A web page out of reach shows its last good copy in the browser's place.
    auto *copyView = new TCopyView(window);
    // Also at index 0, so it sits above the browser with the same stretch; it starts hidden, and
    // the walker hides the browser while it shows, so the two take turns in one place.
    static_cast<QVBoxLayout *>(window->layout())->insertWidget(0, copyView, 1);
    walker->SetBrowser(browser);
    walker->SetCopies(&SaverCopies(), copyView);
    return browser;
}

void ApplyWebOptions(TEmbeddedWB *Browser)
{
    const TSaverSetting &s = SaverSetting;
    using D = TDownloadControlOption;
    // One flag at a time, as the table of options goes.
    const std::pair<D, bool> download[] = {
        {D::DLCTL_SILENT, true},
        {D::DLCTL_DLIMAGES, s.WebImage},
        {D::DLCTL_BGSOUNDS, s.WebSound},
        {D::DLCTL_VIDEOS, s.WebVideo},
        {D::DLCTL_NO_SCRIPTS, !s.WebScript},
        {D::DLCTL_NO_JAVA, !s.WebScript},
        {D::DLCTL_NO_RUNACTIVEXCTLS, !s.WebActiveX},
        {D::DLCTL_NO_DLACTIVEXCTLS, !s.WebActiveX},
        {D::DLCTL_FORCEOFFLINE, s.WebOffline},
        {D::DLCTL_OFFLINE, s.WebOffline},
    };
    for (const auto &[option, on] : download) {
        // Each entry reads the current set, so options set elsewhere stay, and DLCTL_SILENT is
        // always switched on.
        auto options = Browser->DownloadOptions();
        Switch(options, option, on);
        Browser->SetDownloadOptions(options);
    }
    Browser->SetOffline(s.WebOffline);
    const std::pair<TUserInterfaceOption, bool> look[] = {
        {TUserInterfaceOption::SCROLL_NO, s.WebHideScrollBar},
        {TUserInterfaceOption::NO3DBORDER, s.WebFlatBorder},
    };
    for (const auto &[option, on] : look) {
        auto options = Browser->UserInterfaceOptions();
        Switch(options, option, on);
        Browser->SetUserInterfaceOptions(options);
    }
}
