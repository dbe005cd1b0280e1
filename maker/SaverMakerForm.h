// The maker's window (websaver --new): a saver of one's own, its name, its
// pages and its music, made into a saver folder in the user's data folder
// without a text editor; its preview and settings dialog started from here,
// and its idle watcher made the user's screen saver.
#pragma once

#include "maker/logic/MakerRules.h"

#include <QWidget>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TContentListEditor;

class TSaverMakerForm : public QWidget {
    Q_OBJECT
public:
    explicit TSaverMakerForm(QWidget *parent = nullptr);

private:
    void AddAddress();
    void AddPageFile();
    void AddShortcutFolder();
    void AddMusicFiles();
    void AddMusicFolder();
    void Make();
    void Run(const char *mode);
    void SignIn();
    void OpenSaver();
    void UseAsScreenSaver(bool on);
    // The zoom of the page chosen in the list: as set here since the last
    // Make, else as the user keeps it for the saver named.
    void ShowZoom();
    void ZoomChosen();
    // Keeps the zooms set here in the user's own settings of the saver
    // made; false when they could not be written (the user is told).
    bool KeepZooms(const std::string &name);
    // The address the chosen page's zoom belongs to; empty when it has none.
    std::string ChosenZoomAddress() const;

    // Adds items to list, each switched on, or none of them: refused with
    // the reason when the settings file could not give them back as they
    // are (an item it cannot hold, a list longer than the show reads).
    void AddItems(TContentListEditor *list, maker::ListKind kind, const std::vector<std::string> &items);
    // Why the lists cannot be made into a saver (an item the settings file
    // cannot hold, a list longer than the show reads, a file gone or
    // unreadable), or empty.
    std::string ListsProblem() const;
    // The name typed, as the saver's file names will have it.
    std::string Name() const;
    std::string SaversFolder() const;
    bool Made() const;
    // Shows the made saver's state: the autostart switch, xscreensaver's line.
    void ShowSaverState();
    // Says why something was not done, in a box and on standard error.
    void Refuse(const std::string &message);

    QLineEdit *m_name;
    TContentListEditor *m_pages;
    TContentListEditor *m_music;
    QCheckBox *m_useAsScreenSaver;
    QLabel *m_xscreensaverLabel;
    QLineEdit *m_xscreensaverLine;
    QLabel *m_status;
    QComboBox *m_zoom;
    // Zooms set in this window, by address, until Make keeps them.
    std::map<std::string, int> m_zoomsSet;
    // The saver opened with Open..., whose settings a Make rewrites in part.
    std::string m_openedName;
};
