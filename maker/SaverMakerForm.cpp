/*
 * The maker's window holds a name, a Pages list and a Music list (a TContentListEditor each), a
 * zoom choice for the chosen page, and buttons that make, preview, configure, open and autostart a
 * saver. Each addition passes the maker rules before it reaches a list. Make checks the name, the
 * lists and the savers folder, then writes either a fresh saver or, for the saver last opened or
 * made here, only its list sections. Zooms picked here are held in m_zoomsSet until Make writes
 * them into the user's settings for the saver. ShowSaverState keeps the autostart switch and the
 * xscreensaver line in step with the disk.
 */
#include "maker/SaverMakerForm.h"

#include "core/IniFile.h"
#include "core/PageZoom.h"
#include "core/UserSettings.h"
#include "maker/ContentListEditor.h"
#include "maker/logic/SaverFolder.h"
#include "util/AtomicFile.h"
#include "util/TextUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The title of every box that says why something was not done.
const char *const kRefusedTitle = "Not done";

// The non-native dialogs are the same everywhere, with or without a desktop.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

// What the show plays: MP3 through its own decoder, the rest through the
// media player.
const QStringList kMusicPatterns = {"*.mp3", "*.wav", "*.ogg", "*.oga", "*.flac", "*.m4a", "*.aac", "*.opus", "*.wma"};

// The accessible name is the text without its '&' mnemonic marks, as in
// TContentListEditor::AddButton.
QPushButton *Button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(QString(text).remove('&'));
    return button;
}

// Reads the whole file as raw bytes, with no newline translation; a file that cannot be opened
// gives an empty string.
std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// True only for an absolute local path, so addresses with a scheme and relative texts are left
// out; the empty check comes before front(), which an empty string must not be asked for.
bool IsLocalFile(const std::string &item)
{
    return item.find("://") == std::string::npos && !item.empty() && item.front() == '/';
}

} // namespace

TSaverMakerForm::TSaverMakerForm(QWidget *parent)
    : QWidget(parent), m_name(new QLineEdit(this)),
      m_pages(new TContentListEditor("Pages", "pages", this)),
      m_music(new TContentListEditor("Music", "music", this)),
      m_useAsScreenSaver(new QCheckBox("Use as my screen &saver", this)),
      m_xscreensaverLabel(new QLabel("xscreensaver runs here: add this line to the programs: list of ~/.&xscreensaver", this)),
      m_xscreensaverLine(new QLineEdit(this)), m_status(new QLabel(this)), m_zoom(new QComboBox(this))
{
    setWindowTitle("New web saver");
    setObjectName("SaverMakerForm");

    auto *nameLabel = new QLabel("&Name:", this);
    nameLabel->setBuddy(m_name);
    m_name->setObjectName("name");
    m_name->setAccessibleName("Name");
    m_name->setPlaceholderText("My Saver");

    // The add buttons come before the move buttons in each column, in the order AddMoveButtons
    // expects.
    m_pages->AddButton("Add &address…", "addAddress", [this] { AddAddress(); });
    m_pages->AddButton("Add &page file…", "addPageFile", [this] { AddPageFile(); });
    m_pages->AddButton("Add folder of s&hortcuts…", "addShortcutFolder", [this] { AddShortcutFolder(); });
    m_pages->AddMoveButtons("&Up", "Do&wn", "&Remove");
    auto *zoomLabel = new QLabel("&Zoom of the page chosen:", this);
    zoomLabel->setBuddy(m_zoom);
    m_zoom->setObjectName("zoom");
    m_zoom->setAccessibleName("Zoom of the page chosen");
    // Each step's percent is kept as the item's data, which ShowZoom finds with findData and
    // ZoomChosen reads back.
    for (int percent : kZoomSteps)
        m_zoom->addItem(QString::number(percent) + " %", percent);
    connect(m_zoom, &QComboBox::currentIndexChanged, this, [this] { ZoomChosen(); });
    // Choosing another page refreshes the box; ShowZoom blocks the box's signals so that showing a
    // zoom is not taken as choosing one.
    connect(m_pages->List(), &QListWidget::currentRowChanged, this, [this] { ShowZoom(); });
    // Added after the stretch that AddMoveButtons puts in, so Sign in sits at the foot of the
    // pages' buttons.
    m_pages->AddButton("Si&gn in…", "signIn", [this] { SignIn(); });
    m_music->AddButton("Add music f&iles…", "addMusicFiles", [this] { AddMusicFiles(); });
    m_music->AddButton("Add music fo&lder…", "addMusicFolder", [this] { AddMusicFolder(); });
    // The music buttons carry no mnemonics because the pages' Up, Down and Remove already take
    // Alt+U, Alt+W and Alt+R.
    m_music->AddMoveButtons("Up", "Down", "Remove");

    QPushButton *make = Button("&Make", "make", this);
    QPushButton *preview = Button("Pre&view", "preview", this);
    QPushButton *settings = Button("Se&ttings…", "settings", this);
    QPushButton *open = Button("&Open…", "open", this);
    make->setDefault(true);
    connect(make, &QPushButton::clicked, this, &TSaverMakerForm::Make);
    connect(preview, &QPushButton::clicked, this, [this] { Run("/s"); });
    connect(settings, &QPushButton::clicked, this, [this] { Run("/c"); });
    connect(open, &QPushButton::clicked, this, &TSaverMakerForm::OpenSaver);
    m_useAsScreenSaver->setObjectName("useAsScreenSaver");
    m_useAsScreenSaver->setAccessibleName("Use as my screen saver");
    connect(m_useAsScreenSaver, &QCheckBox::clicked, this, &TSaverMakerForm::UseAsScreenSaver);

    m_xscreensaverLine->setObjectName("xscreensaverLine");
    m_xscreensaverLine->setAccessibleName("Line for ~/.xscreensaver");
    m_xscreensaverLine->setReadOnly(true);
    m_xscreensaverLabel->setBuddy(m_xscreensaverLine);
    m_status->setObjectName("status");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    auto *zoomRow = new QHBoxLayout;
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(m_zoom);
    zoomRow->addStretch(1);
    auto *buttonRow = new QHBoxLayout;
    for (QPushButton *button : {make, preview, settings, open})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_useAsScreenSaver);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(m_pages, 3);
    layout->addLayout(zoomRow);
    layout->addWidget(m_music, 2);
    layout->addLayout(buttonRow);
    layout->addWidget(m_xscreensaverLabel);
    layout->addWidget(m_xscreensaverLine);
    layout->addWidget(m_status);
    resize(760, 560);

    // Tab goes as the eye does: the name, each list and its buttons (the
    // pages' zoom below them), the buttons below, the switch, the line for
    // xscreensaver.
    QList<QWidget *> order = {m_name};
    order << m_pages->FocusOrder() << m_zoom << m_music->FocusOrder();
    order << make << preview << settings << open << m_useAsScreenSaver << m_xscreensaverLine;
    // Each pair links one widget to the next, so Tab walks the list in order.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // A new name may name another saver, so its made state, autostart and zoom are looked up
    // afresh.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        ShowSaverState();
        ShowZoom();
    });
    ShowSaverState();
    ShowZoom();
    m_name->setFocus();
}

std::string TSaverMakerForm::Name() const
{
    return m_name->text().toStdString();
}

std::string TSaverMakerForm::SaversFolder() const
{
    return maker::SaversFolder(maker::UserDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")));
}

bool TSaverMakerForm::Made() const
{
    // Made means a valid name whose saver exists on disk; the name check comes first, so a bad
    // name never reaches the file lookup.
    return maker::NameProblem(Name()).empty() && maker::SaverExists(SaversFolder(), Name());
}

void TSaverMakerForm::Refuse(const std::string &message)
{
    // Each refusal is written to standard error and flushed at once, as well as shown in a modal
    // box named "refused".
    std::fprintf(stderr, "websaver: %s\n", message.c_str());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Warning, kRefusedTitle, QString::fromStdString(message), QMessageBox::Ok, this);
    box.setObjectName("refused");
    box.exec();
}

void TSaverMakerForm::AddAddress()
{
    bool accepted = false;
    const QString address = QInputDialog::getText(this, "Add a web address", "&Web address (http:// or https://):",
                                                  QLineEdit::Normal, "https://", &accepted);
    if (!accepted)
        return;
    // Trimmed before the check, so stray spaces around a pasted address do not make it fail.
    const std::string text = address.trimmed().toStdString();
    if (const std::string problem = maker::AddressProblem(text); !problem.empty())
        return Refuse(problem);
    AddItems(m_pages, maker::ListKind::Pages, {text});
}

void TSaverMakerForm::AddPageFile()
{
    const QString path = QFileDialog::getOpenFileName(this, "Add a page file", QDir::homePath(),
                                                      "Web pages (*.html *.htm *.xhtml *.svg);;All files (*)",
                                                      nullptr, kDialogOptions);
    if (path.isEmpty())
        return;
    if (const std::string problem = maker::ReadableFileProblem(path.toStdString()); !problem.empty())
        return Refuse(problem);
    AddItems(m_pages, maker::ListKind::Pages, {path.toStdString()});
}

void TSaverMakerForm::AddShortcutFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Add a folder of Internet shortcuts",
                                                             QDir::homePath(),
                                                             kDialogOptions | QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // A Web item that ends with "/" stands for the shortcuts in its folder.
    AddItems(m_pages, maker::ListKind::Pages, {QDir(folder).absolutePath().toStdString() + "/"});
}

void TSaverMakerForm::AddMusicFiles()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, "Add music files", QDir::homePath(), "Music (" + kMusicPatterns.join(' ') + ");;All files (*)",
        nullptr, kDialogOptions);
    std::vector<std::string> items;
    // One unreadable file refuses the whole choice, and nothing is added.
    for (const QString &path : paths) {
        if (const std::string problem = maker::ReadableFileProblem(path.toStdString()); !problem.empty())
            return Refuse(problem);
        items.push_back(path.toStdString());
    }
    if (!items.empty())
        AddItems(m_music, maker::ListKind::Music, items);
}

void TSaverMakerForm::AddMusicFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, "Add a music folder", QDir::homePath(),
                                                             kDialogOptions | QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // The music list names files: each of the folder's, in name order.
    const QStringList names = QDir(folder).entryList(kMusicPatterns, QDir::Files | QDir::Readable, QDir::Name);
    // Only readable files that match the music patterns are taken, in name order; a folder with no
    // match is refused rather than added as nothing.
    if (names.isEmpty())
        return Refuse("The folder holds no music files: " + folder.toStdString());
    std::vector<std::string> items;
    for (const QString &name : names)
        items.push_back(QDir(folder).absoluteFilePath(name).toStdString());
    AddItems(m_music, maker::ListKind::Music, items);
}

// Checks the list as it would be after the addition, so a rule on the whole list judges the new
// items together with the old ones; either all of them are added or none are.
void TSaverMakerForm::AddItems(TContentListEditor *list, maker::ListKind kind, const std::vector<std::string> &items)
{
    maker::ContentList after = list->Items();
    for (const std::string &item : items)
        after.push_back({item, true});
    if (const std::string problem = maker::ListProblem(kind, after); !problem.empty())
        return Refuse(problem);
    for (const std::string &item : items)
        list->AddItem(item);
}

std::string TSaverMakerForm::ListsProblem() const
{
    // First come the rules for each list's content; then each local file or folder in either list
    // must be there.
    for (const auto &[list, kind] : {std::pair{m_pages, maker::ListKind::Pages},
                                     std::pair{m_music, maker::ListKind::Music}}) {
        if (std::string problem = maker::ListProblem(kind, list->Items()); !problem.empty())
            return problem;
    }
    for (const TContentListEditor *list : {m_pages, m_music}) {
        for (const maker::ContentItem &item : list->Items()) {
            if (!IsLocalFile(item.text))
                continue;
            // A path ending in "/" is a folder of shortcuts and needs only to be a folder; every
            // other local path must be a readable file, and addresses are skipped.
            if (item.text.back() == '/') {
                if (!QFileInfo(QString::fromStdString(item.text)).isDir())
                    return "The folder does not exist: " + item.text;
                continue;
            }
            if (std::string problem = maker::ReadableFileProblem(item.text); !problem.empty())
                return problem;
        }
    }
    return {};
}

void TSaverMakerForm::Make()
{
    const std::string name = Name();
    if (std::string problem = maker::NameProblem(name); !problem.empty())
        return Refuse(problem);
    if (std::string problem = ListsProblem(); !problem.empty())
        return Refuse(problem);
    const std::string savers = SaversFolder();
    // This relative folder stands for no data home, and the refusal puts that down to a missing
    // $HOME.
    if (savers == "websaver/savers")
        return Refuse("There is no data folder to make the saver in (no $HOME).");
    if (std::string problem = maker::WritableFolderProblem(savers); !problem.empty())
        return Refuse(problem);

    const bool exists = maker::SaverExists(savers, name);
    std::string problem;
    // Only the saver opened or last made here is edited in place; the same name reached any other
    // way counts as a replacement and is asked about first.
    if (exists && name == m_openedName) {
        // The saver opened: only its lists change, every other line stays.
        const std::string path = maker::SaverSettingsPath(savers, name);
        const std::string bytes = ReadBytes(path);
        // A file that starts with a UTF-16 byte-order mark, in either byte order, is not edited,
        // because the sections are replaced in the raw bytes.
        if (bytes.rfind("\xff\xfe", 0) == 0 || bytes.rfind("\xfe\xff", 0) == 0)
            return Refuse("The settings file is in UTF-16; change its lists in a text editor: " + path);
        const std::string text = maker::ReplaceContentSections(bytes, m_pages->Items(), m_music->Items());
        // The new text is read back before it is written, so lists that would not come back as
        // given are refused rather than saved.
        if (std::string unread = maker::ReadBackProblem(text, m_pages->Items(), m_music->Items()); !unread.empty())
            return Refuse(unread);
        problem = maker::RewriteSaverSettings(savers, name, text);
    } else {
        if (exists) {
            // No is the default button, so pressing Enter keeps the saver that is already there.
            const auto answer = QMessageBox::question(
                this, "Replace the saver?",
                QString::fromStdString("A saver named \"" + name
                                       + "\" is there already. Replace it? Its program link and its settings "
                                         "file are made anew, with these lists; the other files in its folder "
                                         "stay."),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
        }
        // The new saver's program link points at the running program, found through
        // /proc/self/exe.
        const std::string program = maker::RunningProgramPath();
        if (program.empty())
            return Refuse("The program's own path cannot be found (/proc/self/exe).");
        const std::string text = maker::NewSaverSettings(name, m_pages->Items(), m_music->Items());
        if (std::string unread = maker::ReadBackProblem(text, m_pages->Items(), m_music->Items()); !unread.empty())
            return Refuse(unread);
        problem = maker::WriteNewSaver(savers, name, text, program, exists);
    }
    if (!problem.empty())
        return Refuse(problem);
    // From here on the name counts as opened, so a later Make edits this saver's lists in place.
    m_openedName = name;
    // Zooms are written after the saver, which is already made; if writing them fails, the refusal
    // has already been shown and the status line is not set to "Made".
    if (!KeepZooms(name))
        return ShowSaverState();
    m_status->setText(QString::fromStdString("Made: " + maker::SaverFolderPath(savers, name)));
    std::printf("websaver: made %s\n", maker::SaverFolderPath(savers, name).c_str());
    std::fflush(stdout);
    ShowSaverState();
}

void TSaverMakerForm::Run(const char *mode)
{
    if (!Made())
        return Refuse("Make the saver first.");
    const QString program = QString::fromStdString(maker::SaverProgramPath(SaversFolder(), Name()));
    // Started detached, so the maker does not wait for it and it keeps running if the maker
    // closes.
    if (!QProcess::startDetached(program, {mode}))
        Refuse("The saver could not be started: " + program.toStdString());
}

void TSaverMakerForm::SignIn()
{
    if (!Made())
        return Refuse("Make the saver first: its sign-in window browses with the made saver's own store.");
    // At the page chosen in the list; a folder of shortcuts is no page, and
    // the window then starts at the saver's first.
    QStringList arguments = {"--sign-in"};
    const int row = m_pages->List()->currentRow();
    const maker::ContentList items = m_pages->Items();
    // The row is checked against a fresh copy of the items; with nothing chosen the row is -1 and
    // fails the first test.
    if (row >= 0 && row < static_cast<int>(items.size()) && !items[row].text.empty()
        && items[row].text.back() != '/')
        arguments << QString::fromStdString(items[row].text);
    const QString program = QString::fromStdString(maker::SaverProgramPath(SaversFolder(), Name()));
    if (!QProcess::startDetached(program, arguments))
        Refuse("The saver could not be started: " + program.toStdString());
}

void TSaverMakerForm::OpenSaver()
{
    const QDir folder(QString::fromStdString(SaversFolder()));
    QStringList names;
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Only folders that hold a file named after the folder with the .002 extension are listed
        // as savers.
        if (QFileInfo(folder.filePath(name + "/" + name + ".002")).isFile())
            names << name;
    }
    if (names.isEmpty())
        return Refuse("You have no savers yet in " + SaversFolder());
    bool accepted = false;
    // The combo is not editable, so only a listed saver can be chosen; the first one is offered.
    const QString name = QInputDialog::getItem(this, "Open a saver", "&Saver:", names, 0, false, &accepted);
    if (!accepted || name.isEmpty())
        return;
    const std::string path = maker::SaverSettingsPath(SaversFolder(), name.toStdString());
    const ini::IniFile settings(path);
    // Every item of the file, also those past what the show reads: Make
    // then says how many it reads, rather than drop the rest unseen.
    const auto read = [&settings](const char *section) {
        maker::ContentList list;
        // SIZE_MAX asks for every value in the section; StrToIntDef falls back to 1 when it cannot
        // read the value, so only a value of 0 switches an item off.
        for (const auto &[key, value] : settings.ReadSectionValues(section, SIZE_MAX))
            list.push_back({maker::ItemFromKey(key), util::StrToIntDef(value, 1) != 0});
        return list;
    };
    m_pages->SetItems(read("Web"));
    m_music->SetItems(read("Music"));
    m_openedName = name.toStdString();
    // Setting the name fires textChanged, which refreshes the autostart switch and the zoom for
    // the opened saver.
    m_name->setText(name);
    m_status->setText("Opened: " + QString::fromStdString(path));
}

void TSaverMakerForm::UseAsScreenSaver(bool on)
{
    if (!Made()) {
        Refuse("Make the saver first.");
        // The click has already flipped the box, so ShowSaverState sets it back from what is on
        // disk.
        return ShowSaverState();
    }
    const char *home = std::getenv("HOME");
    // When turning the switch on while xscreensaver is in use, only the line is offered; turning
    // it off always goes on to SetAutostart.
    if (on && maker::XScreensaverInUse(home ? home : "")) {
        // Both would start a show: xscreensaver gets the line, and no
        // autostart entry is written.
        ShowSaverState();
        m_status->setText("xscreensaver is your screen saver here: add the line below to the programs: list of "
                          "~/.xscreensaver. No autostart entry was written, as both would start the show.");
        // The line is selected so that it can be copied at once.
        m_xscreensaverLine->setFocus();
        m_xscreensaverLine->selectAll();
        return;
    }
    const std::string problem =
        maker::SetAutostart(UserConfigHome(), Name(), maker::SaverProgramPath(SaversFolder(), Name()), on);
    // A failure is refused, but the switch is still redrawn from disk so that it shows what
    // autostart really holds.
    if (!problem.empty())
        Refuse(problem);
    ShowSaverState();
}

void TSaverMakerForm::ShowSaverState()
{
    const bool made = Made();
    const std::string program = made ? maker::SaverProgramPath(SaversFolder(), Name()) : std::string();
    // Checked only when the autostart entry runs this saver's own program.
    m_useAsScreenSaver->setChecked(made && maker::AutostartRunsSaver(UserConfigHome(), program));
    const char *home = std::getenv("HOME");
    const bool xscreensaver = made && maker::XScreensaverInUse(home ? home : "");
    m_xscreensaverLabel->setVisible(xscreensaver);
    m_xscreensaverLine->setVisible(xscreensaver);
    m_xscreensaverLine->setText(xscreensaver ? QString::fromStdString(maker::XScreensaverLine(Name(), program))
                                             : QString());
}

std::string TSaverMakerForm::ChosenZoomAddress() const
{
    // The chosen page item and the saver's folder path, with "/" at its end, go through the maker
    // rules to give the address its zoom is kept under; an empty result disables the zoom box in
    // ShowZoom.
    return maker::ZoomedAddressOfItem(m_pages->CurrentText(),
                                      maker::SaverFolderPath(SaversFolder(), Name()) + "/");
}

void TSaverMakerForm::ShowZoom()
{
    const std::string address = ChosenZoomAddress();
    int percent = kZoomNormal;
    // A zoom picked in this window and not yet kept wins over the one in the user's settings file;
    // with no address, the normal zoom shows.
    if (const auto set = m_zoomsSet.find(ZoomAddress(address)); set != m_zoomsSet.end())
        percent = set->second;
    else if (!address.empty())
        percent = TPageZooms::Read(UserSettingsPath(UserConfigHome(), Name())).PercentFor(address);
    // The blocker stops insertItem and setCurrentIndex from reaching ZoomChosen, which would
    // record the shown zoom as a pick.
    const QSignalBlocker quiet(m_zoom);
    int index = m_zoom->findData(percent);
    if (index < 0) {
        // A zoom kept by hand between the steps shows as it is.
        index = 0;
        // Inserted in ascending order; for example, with steps 100 and 125, a kept 115 goes
        // between them.
        while (index < m_zoom->count() && m_zoom->itemData(index).toInt() < percent)
            ++index;
        m_zoom->insertItem(index, QString::number(percent) + " %", percent);
    }
    m_zoom->setCurrentIndex(index);
    m_zoom->setEnabled(!address.empty());
}

void TSaverMakerForm::ZoomChosen()
{
    // Stored under ZoomAddress of the address, the same key ShowZoom looks up, so a pick shows
    // again when its page is chosen again.
    const std::string address = ZoomAddress(ChosenZoomAddress());
    if (!address.empty())
        m_zoomsSet[address] = m_zoom->currentData().toInt();
}

bool TSaverMakerForm::KeepZooms(const std::string &name)
{
    // With nothing picked there is nothing to write, and Make goes on to report success.
    if (m_zoomsSet.empty())
        return true;
    // Into the user's own settings of the saver, over what they keep there
    // (what its sign-in window set too); never into the saver's own file.
    const std::string path = UserSettingsPath(UserConfigHome(), name);
    if (path.empty()) {
        Refuse("The pages' zooms were not kept: there is no configuration folder (no $HOME).");
        return false;
    }
    // The file is read and merged, so zooms kept there for other pages stay; a pick for the same
    // address replaces the kept one.
    TPageZooms zooms = TPageZooms::Read(path);
    for (const auto &[address, percent] : m_zoomsSet)
        zooms.Set(address, percent);
    try {
        zooms.Write(path);
    } catch (const util::FileWriteError &error) {
        Refuse(std::string("The pages' zooms were not kept: ") + error.what());
        return false;
    }
    // Cleared only after a write that succeeded, so a failed write keeps the picks for the next
    // Make.
    m_zoomsSet.clear();
    return true;
}
