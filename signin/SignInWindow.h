// The sign-in window ("<saver>" --sign-in): an ordinary desktop window that
// browses with the saver's own store, so that what a page keeps there (a
// sign-in, a cookie banner's answer, its local storage) is what the saver's
// show finds. Back, Forward, Reload, an address field, the page's zoom
// (kept per page for the show), the saver's pages to jump to, and Forget.
// No input ends anything here.
#pragma once

#include <QMainWindow>

#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class TEmbeddedWB;
class TSaverStore;

class TSignInWindow : public QMainWindow {
    Q_OBJECT
public:
    // store: the saver's store, opened for the sign-in and held while the
    // window lives; pages: the addresses to jump to; zoomsPath: the user's
    // settings file of the saver, where each page's zoom is kept (empty:
    // zooms are not kept). Throws what the browser's creation throws.
    TSignInWindow(TSaverStore &store, const std::string &saverName, std::vector<std::string> pages,
                  std::string zoomsPath, QWidget *parent = nullptr);
    ~TSignInWindow() override;

    void Navigate(const std::string &address);
    TEmbeddedWB *Browser() const { return m_browser; }

private:
    void MakeBrowser();
    void AddressEntered();
    void LocationChanged(const std::string &address);
    void UpdateHistoryButtons();
    // The zoom of the page shown: applied, shown, and kept for the page.
    void ChangeZoom(int percent);
    void ShowZoom();
    void Forget();

    TSaverStore &m_store;
    QString m_saverName;
    std::vector<std::string> m_pages;
    std::string m_zoomsPath;
    QWidget *m_browserPlace;
    QVBoxLayout *m_browserLayout;
    TEmbeddedWB *m_browser = nullptr;
    QAction *m_back;
    QAction *m_forward;
    QLineEdit *m_address;
    QToolButton *m_zoomReset;
    QComboBox *m_pageList;
};
