// The maker's window: a list's items keep their order and switches through
// Up, Down and Remove, Tab goes through the window as it reads, and its
// picture for the README.
#include "FormsTestSupport.h"
#include "TestSupport.h"

#include "core/PageZoom.h"
#include "maker/ContentListEditor.h"
#include "maker/SaverMakerForm.h"
#include "maker/logic/MakerRules.h"
#include "maker/logic/SaverFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void Click(QWidget *parent, const char *name)
{
    auto *button = parent->findChild<QPushButton *>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

} // namespace

TEST(MakerForm, AListMovesAndRemovesItsItemsWithTheirSwitches)
{
    TContentListEditor editor("Pages", "pages");
    editor.AddMoveButtons("&Up", "Do&wn", "&Remove");
    editor.SetItems({{"a", true}, {"b", false}, {"c", true}});
    struct Step {
        int row;
        const char *button;
        maker::ContentList after;
    } steps[] = {
        {1, "pagesUp", {{"b", false}, {"a", true}, {"c", true}}},
        {0, "pagesUp", {{"b", false}, {"a", true}, {"c", true}}}, // the first stays first
        {0, "pagesDown", {{"a", true}, {"b", false}, {"c", true}}},
        {2, "pagesDown", {{"a", true}, {"b", false}, {"c", true}}}, // the last stays last
        {1, "pagesRemove", {{"a", true}, {"c", true}}},
    };
    for (const Step &step : steps) {
        editor.List()->setCurrentRow(step.row);
        Click(&editor, step.button);
        EXPECT_EQ(editor.Items(), step.after) << step.button << " at " << step.row;
    }
    // The check box is the switch.
    editor.List()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(editor.Items(), (maker::ContentList{{"a", false}, {"c", true}}));
}

TEST(MakerForm, AListKeepsItsItemsByteForByte)
{
    // Items of a saver opened again may be in the builder's Chinese code
    // page (GB18030) or another that is no UTF-8: they go back to the
    // settings file as they came, and show as the settings dialog shows them.
    TContentListEditor editor("Music", "music");
    editor.AddMoveButtons("Up", "Down", "Remove");
    const maker::ContentList items = {{"C:\\\xD2\xF4\xC0\xD6\\\xD0\xC2\xCE\xC5.mp3", true}, // 音乐, 新闻
                                      {"/m/caf\xE9.mp3", false},
                                      {"/m/\xE6\x96\xB0.mp3", true}};
    editor.SetItems(items);
    EXPECT_EQ(editor.Items(), items);
    EXPECT_EQ(editor.List()->item(0)->text(), QString::fromUtf8("C:\\\u97F3\u4E50\\\u65B0\u95FB.mp3"));
    EXPECT_EQ(editor.List()->item(2)->text(), QString::fromUtf8("/m/\u65B0.mp3"));
    editor.List()->setCurrentRow(0);
    Click(&editor, "musicDown");
    EXPECT_EQ(editor.Items(), (maker::ContentList{items[1], items[0], items[2]}));
}

TEST(MakerForm, TabGoesThroughTheWindowAsItReads)
{
    testsupport::TempFolder temp;
    qputenv("HOME", temp.path().c_str());
    qputenv("XDG_DATA_HOME", (temp / "data").c_str());
    qputenv("XDG_CONFIG_HOME", (temp / "config").c_str());
    TSaverMakerForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QWidget *name = form.findChild<QLineEdit *>("name");
    name->setFocus();
    const char *expected[] = {"pagesList", "addAddress", "addPageFile", "addShortcutFolder", "pagesUp",
                              "pagesDown", "pagesRemove", "signIn", "zoom", "musicList", "addMusicFiles", "addMusicFolder",
                              "musicUp", "musicDown", "musicRemove", "make", "preview", "settings", "open",
                              "useAsScreenSaver"};
    QWidget *current = name;
    for (const char *next : expected) {
        current = current->nextInFocusChain();
        while (current && (!current->isVisible() || !(current->focusPolicy() & Qt::TabFocus)))
            current = current->nextInFocusChain();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->objectName().toStdString(), next);
    }
}

TEST(MakerForm, EachPagesZoomIsKeptForTheUserNotInTheSaversFile)
{
    testsupport::TempFolder temp;
    qputenv("HOME", temp.path().c_str());
    qputenv("XDG_DATA_HOME", (temp / "data").c_str());
    qputenv("XDG_CONFIG_HOME", (temp / "config").c_str());
    testsupport::WriteFile(temp / "clock.html", "<!doctype html>");
    std::filesystem::create_directories(temp / "Links");
    const std::string name = "Zoomed Pages";
    const maker::ContentList pages = {
        {"https://example.org/board?a=1", true}, {temp / "clock.html", true}, {temp / "Links/", true}};

    TSaverMakerForm form;
    form.findChild<QLineEdit *>("name")->setText(QString::fromStdString(name));
    TContentListEditor *list = form.findChildren<TContentListEditor *>().at(0);
    ASSERT_EQ(list->List()->objectName(), "pagesList");
    for (const maker::ContentItem &item : pages)
        list->AddItem(item.text);
    auto *zoom = form.findChild<QComboBox *>("zoom");
    const auto choose = [&](int row, int percent) {
        list->List()->setCurrentRow(row);
        ASSERT_TRUE(zoom->isEnabled()) << row;
        zoom->setCurrentIndex(zoom->findData(percent));
    };
    const auto shown = [&](int row) {
        list->List()->setCurrentRow(row);
        return zoom->isEnabled() ? zoom->currentData().toInt() : -1;
    };
    choose(0, 200);
    EXPECT_EQ(shown(2), -1) << "a folder of shortcuts has no zoom of its own";
    EXPECT_EQ(shown(1), kZoomNormal);
    EXPECT_EQ(shown(0), 200);

    Click(&form, "make");
    const std::string savers = maker::SaversFolder(temp / "data");
    ASSERT_EQ(form.findChild<QLabel *>("status")->text().toStdString(),
              "Made: " + maker::SaverFolderPath(savers, name));
    const std::string settingsPath = maker::SaverSettingsPath(savers, name);
    const std::string settings = testsupport::ReadFile(settingsPath);
    EXPECT_EQ(settings, maker::NewSaverSettings(name, pages, {})) << "the saver's own file holds no zoom";
    const std::string userPath = temp / "config/websaver/Zoomed Pages.002";
    EXPECT_EQ(TPageZooms::Read(userPath).All(), (std::map<std::string, int>{{"https://example.org/board?a=1", 200}}));

    // Made again with another zoom: the saver's file stays byte for byte,
    // the user's keeps both, and the window shows what is kept.
    choose(1, 50);
    Click(&form, "make");
    EXPECT_EQ(testsupport::ReadFile(settingsPath), settings);
    const TPageZooms kept = TPageZooms::Read(userPath);
    EXPECT_EQ(kept.PercentFor(pages[0].text), 200);
    EXPECT_EQ(kept.PercentFor(pages[1].text), 50);
    EXPECT_EQ(shown(0), 200);
    EXPECT_EQ(shown(1), 50);

    // Back to 100 %: forgotten.
    choose(0, kZoomNormal);
    Click(&form, "make");
    EXPECT_EQ(TPageZooms::Read(userPath).All(), (std::map<std::string, int>{{temp / "clock.html", 50}}));
    EXPECT_EQ(testsupport::ReadFile(settingsPath), settings);
}

TEST(MakerForm, Screenshot)
{
    testsupport::TempFolder temp;
    qputenv("HOME", temp.path().c_str());
    qputenv("XDG_DATA_HOME", (temp / "data").c_str());
    qputenv("XDG_CONFIG_HOME", (temp / "config").c_str());
    TSaverMakerForm form;
    form.findChild<QLineEdit *>("name")->setText("Evening Pages");
    auto *pages = form.findChild<QListWidget *>("pagesList");
    auto *music = form.findChild<QListWidget *>("musicList");
    for (const char *page : {"https://www.debian.org/", "/home/me/Pages/clock.html", "/home/me/Links/"}) {
        auto *item = new QListWidgetItem(page, pages);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    pages->item(1)->setCheckState(Qt::Unchecked);
    auto *song = new QListWidgetItem("/home/me/Music/evening.mp3", music);
    song->setFlags(song->flags() | Qt::ItemIsUserCheckable);
    song->setCheckState(Qt::Checked);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    EXPECT_GT(shot.width(), 400);
    EXPECT_TRUE(shot.save(formstest::ScreenshotPath(QStringLiteral("maker.png"))));
}
