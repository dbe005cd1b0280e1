#include "SettingsFixture.h"
#include "util/AtomicFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::WithoutAddedKeys;
using testsupport::WriteFile;

using SettingsTest = SaverFolderTest;

TEST_F(SettingsTest, LocatesTheSettingsFileBesideTheProgram)
{
    Load("");
    EXPECT_EQ(ProgramFolder, folder / "saver/");
    EXPECT_EQ(SaverBaseName, "Web Saver");
    EXPECT_EQ(SettingsFilePath, settingsPath());
    EXPECT_EQ(BuilderFolder, builder());
    ASSERT_TRUE(SettingsFile);
    EXPECT_EQ(SettingsFile->FileName(), settingsPath());

    // The saver's name is the program's whole file name but its ".scr",
    // and names every file and store of the saver.
    util::SetProgramFilePath(folder / "other/My.scr Saver.scr");
    LocateSettings();
    EXPECT_EQ(SaverBaseName, "My.scr Saver");
    EXPECT_EQ(SettingsFilePath, folder / "other/My.scr Saver.002");
    util::SetProgramFilePath(folder / "other/News 2.0");
    WriteFile(folder / "xdg/Orlenta/News 2.0.conf", "[Builder]\nFolder=" + (folder / "news builder/") + "\n");
    LocateSettings();
    EXPECT_EQ(SaverBaseName, "News 2.0");
    EXPECT_EQ(SettingsFilePath, folder / "other/News 2.0.002");
    EXPECT_EQ(BuilderFolder, folder / "news builder/");
    EXPECT_EQ(UserSettingsFilePath, configHome() + "/websaver/News 2.0.002");
    util::SetProgramFilePath(folder / "other/Q\\Z");
    LocateSettings();
    EXPECT_EQ(SaverBaseName, "Q\\Z");
    EXPECT_EQ(ProgramFolder, folder / "other/");
    EXPECT_EQ(SettingsFilePath, folder / "other/Q\\Z.002");
}

TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    LoadSaverData();
    const TSaverSetting &s = SaverSetting;
    EXPECT_EQ(s.ImageSize, 0);
    EXPECT_TRUE(s.RandomImage);
    EXPECT_TRUE(s.PlayMusic);
    EXPECT_FALSE(s.RandomMusic);
    EXPECT_TRUE(s.LoopMusic);
    EXPECT_EQ(s.ImageInterval, 3);
    EXPECT_EQ(s.EffectSpeed2, 3);
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.X, 10);
    EXPECT_EQ(s.Y, 10);
    EXPECT_EQ(s.FontName, "MS Sans Serif");
    EXPECT_EQ(s.FontSize, 9);
    EXPECT_EQ(s.FontColor, 16777215);
    EXPECT_FALSE(s.MouseMove);
    EXPECT_TRUE(s.MousePress);
    EXPECT_TRUE(s.KeyboardPress);
    EXPECT_FALSE(s.ShowCursor);
    EXPECT_TRUE(s.WebCopies);
    EXPECT_FALSE(s.OnlyEscKeyExit);
    EXPECT_EQ(s.FlashQuality, 1);
    EXPECT_EQ(s.FlashStopTime, 10);
    EXPECT_EQ(s.FlashDownloadTime, 20);
    EXPECT_EQ(s.VideoDownloadTime, 20);
    EXPECT_TRUE(s.VideoShowStatus);
    EXPECT_TRUE(s.FlashPreview);
    EXPECT_TRUE(s.WebRandom);
    EXPECT_TRUE(s.WebImage && s.WebSound && s.WebVideo && s.WebScript && s.WebActiveX);
    EXPECT_FALSE(s.WebOffline);
    EXPECT_TRUE(s.WebHideScrollBar && s.WebFlatBorder && s.WebStopPopup && s.WebShowStatus);
    EXPECT_EQ(s.WebInterval, 10);
    EXPECT_EQ(s.WebMaxInterval, 15);
    EXPECT_EQ(s.ScrName, "Screensaver Setting");
    EXPECT_FALSE(s.resell);
    EXPECT_TRUE(s.Back_Mode_UseColor && s.Back_Image_UseTiled);
    EXPECT_EQ(s.Back_Image_Filename, "");
    EXPECT_EQ(s.Back_Image_Path, builder() + "background/");
    EXPECT_FALSE(s.MediaPlayerMp3);
    EXPECT_TRUE(s.MusicItems.empty());
    EXPECT_TRUE(s.WebItems.empty());
    EXPECT_FALSE(std::filesystem::exists(settingsPath())); // reading creates nothing
}

TEST_F(SettingsTest, ValuesReadByTheirRules)
{
    Load("[set]\r\n"
         "WEBINTERVAL=0x1E\r\n"
         "WebMaxInterval=$1E\r\n"
         "ImageInterval=abc\r\n"
         "ImageSize=300\r\n"
         "WebRandom=2\r\n"
         "WebImage=-1\r\n"
         "PlayMusic=0\r\n"
         "LoopMusic=yes\r\n"
         "RandomMusic=\r\n"
         "ScrName=\r\n"
         "Author=Ann\r\n"
         "resell=1\r\n"
         "Back_Image_Filename=bg.jpg\r\n"
         "Back_Image_Path=/srv/backgrounds/\r\n"
         "MediaPlayerMp3=1\r\n"
         "[Caption]\r\n"
         "Position=7\r\n"
         "FontName=DejaVu Sans\r\n"
         "X=-3\r\n");
    const TSaverSetting &s = SaverSetting;
    EXPECT_EQ(s.WebInterval, 30);
    EXPECT_EQ(s.WebMaxInterval, 30);
    EXPECT_EQ(s.ImageInterval, 3);
    EXPECT_EQ(s.ImageSize, 44);
    EXPECT_TRUE(s.WebRandom);
    EXPECT_TRUE(s.WebImage);
    EXPECT_FALSE(s.PlayMusic);
    EXPECT_TRUE(s.LoopMusic);    // a word gives the default
    EXPECT_FALSE(s.RandomMusic); // an empty value too
    EXPECT_EQ(s.ScrName, "");    // but an empty text stays empty
    EXPECT_EQ(s.Author, "Ann");
    EXPECT_TRUE(s.resell);
    EXPECT_EQ(s.Back_Image_Filename, builder() + "bg.jpg");
    EXPECT_EQ(s.Back_Image_Path, "/srv/backgrounds/");
    EXPECT_TRUE(s.MediaPlayerMp3);
    EXPECT_EQ(s.Position, 0);
    EXPECT_EQ(s.FontName, "DejaVu Sans");
    EXPECT_EQ(s.X, -3);
}

TEST_F(SettingsTest, PositionKeepsOnlyOneToFive)
{
    for (int position : {-1, 0, 1, 3, 5, 6, 7, 257}) {
        SCOPED_TRACE(position);
        Load("[Caption]\nPosition=" + std::to_string(position) + "\n");
        EXPECT_EQ(SaverSetting.Position, position >= 1 && position <= 5 ? position : 0);
    }
}

TEST_F(SettingsTest, BackgroundFileGetsTheBuilderFolderOnlyWhenBare)
{
    struct Case {
        const char *value;
        std::string expected;
    } cases[] = {
        {"bg.jpg", builder() + "bg.jpg"},
        {"C:\\Pictures\\bg.jpg", "C:\\Pictures\\bg.jpg"},
        {"http://example.org/bg.jpg", "http://example.org/bg.jpg"},
        {"/home/ann/bg.jpg", "/home/ann/bg.jpg"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Load(std::string("[Set]\nBack_Image_Filename=") + c.value + "\n");
        EXPECT_EQ(SaverSetting.Back_Image_Filename, c.expected);
    }
}

TEST_F(SettingsTest, SaveOnAFileThatLacksKeysAddsEverySavedKey)
{
    const std::string before = "; written by the builder\r\n"
                               "[Set]\r\n"
                               "ScrName=Ocean\r\n"
                               "Author=Ann\r\n"
                               "ImageSize=300\r\n"
                               "Back_Image_Filename=bg.jpg\r\n"
                               "UnknownKey=kept\r\n"
                               "WebCopies=0\r\n"
                               "\r\n"
                               "[Pictures]\r\n"
                               "C:\\a.jpg=1\r\n"
                               "\r\n"
                               "[Web]\r\n"
                               "http://example.org/?id**7=1\r\n"
                               "\r\n"
                               "[Music]\r\n"
                               "song.mp3=0\r\n";
    Load(before);
    EXPECT_FALSE(SaverSetting.WebCopies);
    SaverSetting.WebInterval = 25;
    SaverSetting.ShowCursor = true;
    SaveSettings();

    const std::string after = ReadFile(settingsPath());
    ini::IniFile file(settingsPath());
    EXPECT_EQ(file.ReadSection("Set").size(), 66u + 3u); // the saved keys, Author, UnknownKey and WebCopies
    EXPECT_EQ(file.ReadSection("Caption").size(), 11u);
    EXPECT_EQ(file.ReadString("Set", "ScrName", ""), "Ocean");
    // Values that read as the record holds them stay as they are written.
    EXPECT_EQ(file.ReadString("Set", "ImageSize", ""), "300");
    EXPECT_EQ(file.ReadString("Set", "Back_Image_Filename", ""), "bg.jpg");
    EXPECT_EQ(file.ReadString("Set", "WebInterval", ""), "25");
    EXPECT_EQ(file.ReadString("Set", "ShowCursor", ""), "1");
    EXPECT_EQ(file.ReadString("Set", "WebRandom", ""), "1");
    EXPECT_EQ(file.ReadString("Set", "Back_Image_Path", ""), builder() + "background/");
    EXPECT_EQ(file.ReadString("Caption", "FontName", ""), "MS Sans Serif");
    EXPECT_EQ(file.ReadString("Caption", "Position", ""), "0");
    EXPECT_EQ(file.ReadString("Set", "UnknownKey", ""), "kept");
    EXPECT_EQ(file.ReadString("Set", "WebCopies", ""), "0"); // read, never written
    for (const char *readOnly : {"Website", "ScrEmail", "resell"})
        EXPECT_EQ(file.ReadString("Set", readOnly, "absent"), "absent") << readOnly;
    EXPECT_EQ(file.ReadString("Set", "Author", ""), "Ann");

    // The content sections and the other saver kinds' sections are as they were.
    const std::string tail = before.substr(before.find("[Pictures]"));
    EXPECT_NE(after.find(tail), std::string::npos);
    EXPECT_EQ(after.substr(0, 40), before.substr(0, 40));
    EXPECT_EQ(after.find('\n', 0), after.find("\r\n", 0) + 1); // CRLF kept

    // The keys come in the save order.
    EXPECT_LT(after.find("ImageSize="), after.find("RandomImage="));
    EXPECT_LT(after.find("PlayMusic="), after.find("MouseMove="));
    EXPECT_LT(after.find("WebShowStatus="), after.find("SplashImage="));

    // Loading again gives what was saved.
    const TSaverSetting saved = SaverSetting;
    LoadSaverData();
    EXPECT_EQ(SaverSetting.WebInterval, 25);
    EXPECT_EQ(SaverSetting.ImageSize, 44);
    EXPECT_EQ(SaverSetting.Back_Image_Filename, saved.Back_Image_Filename);

    // A second save changes nothing.
    SaveSettings();
    EXPECT_EQ(ReadFile(settingsPath()), after);
}

TEST_F(SettingsTest, SaveKeepsTheBytesOfEveryValueItDoesNotChange)
{
    // Values the builder or a hand edit wrote in ways of their own: each
    // reads as what the record holds, so a save leaves it as it is, however
    // long it is (a read takes 2047 bytes) and however its number is written.
    std::string chinese;
    while (chinese.size() < 5000)
        chinese += "\xE5\xA4\x9C"; // 夜: three bytes, so the read's cut falls inside one
    const std::string longName(5000, 'F');
    const std::string longPath = "/srv/pictures/" + std::string(4986, 'p');
    struct Written {
        const char *section;
        const char *key;
        std::string text;
    };
    const Written written[] = {
        {"Set", "ImageSize", "300"},            // only its low byte is read
        {"Set", "RandomImage", "2"},            // any number but 0 is on
        {"Set", "LoopMusic", "yes"},            // no number: the default, 1
        {"Set", "ImageInterval", "0010"},
        {"Set", "BackgroundColor", "$FF00FF"},
        {"Set", "EffectSpeed2", "\"5\""},
        {"Set", "PicturePath", longPath},
        {"Set", "MusicPath", chinese},
        {"Set", "KeyboardPress", "-1"},
        {"Set", "WebRandom", "00"},
        {"Set", "WebInterval", "+12"},
        {"Set", "WebMaxInterval", "0x1E"},
        {"Set", "ScrName", chinese},
        {"Set", "BuildName", "'Night Sky'"},
        {"Set", "BuildAuthor", longName},
        {"Set", "BuildWebsite", chinese},
        {"Set", "BuildEmail", longName},
        {"Set", "IconFile", longPath},
        {"Set", "Back_Image_Filename", "bg.jpg"}, // read with the builder's folder in front
        {"Set", "Back_Image_Path", longPath},
        {"Set", "SplashImage", chinese},
        {"Caption", "Position", "7"}, // read as 0
        {"Caption", "X", "-0003"},
        {"Caption", "FontName", longName},
        {"Caption", "FontSize", "'9'"},
        {"Caption", "FontColor", "16777215 ; white"}, // no number: the default
    };
    std::string settings;
    for (const char *section : {"Set", "Caption"}) {
        settings += std::string("[") + section + "]\r\n";
        if (std::string(section) == "Set")
            settings += "WebShowStatus=1\r\n";
        for (const Written &value : written)
            if (value.section == std::string(section))
                settings += value.key + std::string("=") + value.text + "\r\n";
        settings += "\r\n";
    }
    Load(settings);
    EXPECT_EQ(SaverSetting.FontName.size(), 2047u);
    SaverSetting.WebShowStatus = false; // the one change
    SaveSettings();

    const std::string after = ReadFile(settingsPath());
    for (const Written &value : written)
        EXPECT_NE(after.find(std::string("\r\n") + value.key + "=" + value.text + "\r\n"), std::string::npos)
            << value.key << " was rewritten";
    std::string expected = settings;
    expected.replace(expected.find("WebShowStatus=1"), 15, "WebShowStatus=0");
    EXPECT_EQ(WithoutAddedKeys(after, settings), expected);

    // A text that does change is written whole, whatever its length.
    SaverSetting.FontName = longName + "G";
    SaveSettings();
    EXPECT_NE(ReadFile(settingsPath()).find("\r\nFontName=" + longName + "G\r\n"), std::string::npos);
}

TEST_F(SettingsTest, SaveWritesThroughALinkAndKeepsPermissions)
{
    WriteFile(folder / "real/settings.ini", "[Set]\nWebInterval=5\n");
    chmod((folder / "real/settings.ini").c_str(), 0640);
    std::filesystem::create_directories(folder / "saver");
    std::filesystem::create_symlink("../real/settings.ini", settingsPath());
    LoadSaverData();
    EXPECT_EQ(SaverSetting.WebInterval, 5);
    SaverSetting.WebInterval = 6;
    SaveSettings();
    EXPECT_TRUE(std::filesystem::is_symlink(settingsPath()));
    EXPECT_EQ(ini::IniFile(folder / "real/settings.ini").ReadInteger("Set", "WebInterval", 0), 6);
    struct stat info;
    ASSERT_EQ(stat((folder / "real/settings.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);
}

TEST_F(SettingsTest, FailedSaveReportsTheReasonAndKeepsTheOldFile)
{
    const std::string before = "[Set]\nWebInterval=5\n";

    // The settings file's place is a folder: nothing can be written there.
    std::filesystem::create_directories(settingsPath());
    LoadSaverData();
    SaverSetting.WebInterval = 6;
    try {
        SaveSettings();
        FAIL() << "the save reported success";
    } catch (const util::FileWriteError &error) {
        EXPECT_NE(std::string(error.what()).find(settingsPath()), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("directory"), std::string::npos);
    }
    EXPECT_EQ(SaverSetting.WebInterval, 6); // the record keeps the user's choice
    std::filesystem::remove(settingsPath());

    // A read-only file and a read-only folder refuse the save, as for any
    // ordinary user (the check runs as one when the tests run as root), when
    // no folder for the user's own choices can be made either.
    for (bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "read-only file");
        WriteFile(settingsPath(), before);
        chmod(settingsPath().c_str(), readOnlyFolder ? 0666 : 0444);
        chmod((folder / "saver").c_str(), readOnlyFolder ? 0555 : 0777);
        chmod(folder.path().c_str(), 0555);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(10);
            int status = 20;
            try {
                SettingsFile.reset();
                LoadSaverData();
                SaverSetting.WebInterval = 6;
                SaveSettings();
                status = 1; // reported success
            } catch (const util::FileWriteError &error) {
                status = std::string(error.what()).find("Permission denied") != std::string::npos ? 0 : 2;
            } catch (...) {
                status = 3;
            }
            _exit(status);
        }
        int status = 0;
        waitpid(child, &status, 0);
        chmod((folder / "saver").c_str(), 0777);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(settingsPath()), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "saver"), {}), 1);
    }
}

TEST_F(SettingsTest, UnreadableFileIsNeverWrittenOver)
{
    // The user's settings, content lists and keys of other programs, in a
    // file its user may write but not read: taking it as empty, OK would
    // write a file of defaults over all of it. Run as an ordinary user,
    // since root reads any file.
    const std::string before = "[Set]\r\nWebInterval=25\r\nCustomKey=kept\r\n[Web]\r\nhttp://example.org/=1\r\n";
    WriteFile(settingsPath(), before);
    chmod(settingsPath().c_str(), 0222 | (geteuid() == 0 ? 0400 | 0200 : 0));
    chmod((folder / "saver").c_str(), 0777);
    chmod(folder.path().c_str(), 0755);
    const int result = testsupport::ResultInChild(
        [&] {
            SettingsFile.reset();
            LoadSaverData();
            if (SaverSetting.WebInterval != 10 || !SaverSetting.WebItems.empty())
                return 1; // it was read after all
            SaverSetting.WebInterval = 6;
            try {
                SaveSettings();
                return 2;
            } catch (const util::FileWriteError &error) {
                const std::string message = error.what();
                return message.find(settingsPath()) != std::string::npos
                               && message.find("Permission denied") != std::string::npos
                           ? 0
                           : 3;
            }
        },
        20, true);
    chmod((folder / "saver").c_str(), 0755);
    chmod(settingsPath().c_str(), 0644);
    EXPECT_EQ(result, 0) << "1: the file was read, 2: the save wrote, 3: the message";
    EXPECT_EQ(ReadFile(settingsPath()), before);
}

TEST_F(SettingsTest, BuilderFolderLookup)
{
    const std::string pro = folder / "opt/Screensaver Pro/";
    const std::string plain = folder / "opt/Screensaver/";
    BuilderFolderPlaces places{{folder / "first/", folder / "second/"}, pro, plain};
    auto conf = [&](const std::string &dir, const std::string &name, const std::string &bytes) {
        WriteFile(dir + "Orlenta/" + name + ".conf", bytes);
    };

    // Nothing anywhere, no Pro folder: the plain folder, existing or not.
    EXPECT_EQ(FindBuilderFolder("Ocean", places), plain);
    std::filesystem::create_directories(pro);
    EXPECT_EQ(FindBuilderFolder("Ocean", places), pro);

    conf(folder / "second/", "VantixPro", "[Builder]\nFolder=/srv/vantix\n");
    EXPECT_EQ(FindBuilderFolder("Ocean", places), "/srv/vantix/");

    // The saver's own file comes first, in any configuration folder.
    conf(folder / "second/", "Ocean", "[Builder]\nFolder=/srv/ocean/\n");
    EXPECT_EQ(FindBuilderFolder("Ocean", places), "/srv/ocean/");
    conf(folder / "first/", "Ocean", "[Builder]\nFolder=/srv/first\n");
    EXPECT_EQ(FindBuilderFolder("Ocean", places), "/srv/first/");

    // An existing file with an empty value ends the search: the fallbacks serve.
    conf(folder / "first/", "Ocean", "[Builder]\nFolder=\n");
    EXPECT_EQ(FindBuilderFolder("Ocean", places), pro);
    std::filesystem::remove(pro);
    EXPECT_EQ(FindBuilderFolder("Ocean", places), plain);

    // A saver name cannot reach outside the Orlenta folder.
    conf(folder / "first/", "x", "[Builder]\nFolder=/srv/escaped\n");
    EXPECT_EQ(FindBuilderFolder("../Orlenta/x", places), "/srv/vantix/");
}
