#include "SettingsFixture.h"
#include "core/IniFile.h"
#include "core/SaverName.h"
#include "core/UserSettings.h"
#include "util/AtomicFile.h"

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr uid_t kNobody = 65534;

// Runs body in a child process as an ordinary user (nobody when the tests
// run as root, who may write anything); its exit status, or -1.
int RunAsOrdinaryUser(const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(100);
        int status = 101;
        try {
            status = body();
        } catch (...) {
        }
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives a folder to the user that RunAsOrdinaryUser runs as.
void HandOver(const std::string &path)
{
    std::filesystem::create_directories(path);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
}

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char *, const char *>> values)
    {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace

TEST(UserSettingsTest, ConfigHomeFromTheEnvironment)
{
    const passwd *account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string accountConfig = std::string(account->pw_dir) + "/.config";
    struct Case {
        const char *configHome;
        const char *home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/config", "/home/u", "/x/config"},
        {"relative/config", "/home/u", "/home/u/.config"}, // only absolute paths count
        {"", "/home/u/", "/home/u/.config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, nullptr, accountConfig},
        {nullptr, "relative", accountConfig},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        ScopedEnvironment environment({{"XDG_CONFIG_HOME", c.configHome}, {"HOME", c.home}});
        EXPECT_EQ(UserConfigHome(), c.expected);
    }
    EXPECT_EQ(UserSettingsPath("/x/config", "Web Saver"), "/x/config/websaver/Web Saver.002");
    EXPECT_EQ(UserSettingsPath("/x/config/", "../up"), "/x/config/websaver/" + SaverStorageName("../up") + ".002");
    EXPECT_EQ(UserSettingsPath("/x/config", "savers"), "/x/config/websaver/" + SaverStorageName("savers") + ".002");
    EXPECT_EQ(UserSettingsPath("", "Web Saver"), "");
}

using UserChoicesTest = SaverFolderTest;

TEST_F(UserChoicesTest, TheUsersChoicesAreReadOverTheSettingsFile)
{
    // The user's file holds more than the dialog's keys (a hand edit): only
    // the dialog's keys count, and a value that is no number changes nothing.
    WriteFile(userSettingsPath(), "[Set]\nWebInterval=30\nMouseMove=0\nWebShowStatus=abc\nPlayMusic=0\n"
                                  "WebMaxInterval=99\nFontName=User\nScrName=User\n\n[Web]\nhttp://user.example/=1\n");
    Load("[Set]\nWebInterval=12\nMouseMove=1\nWebShowStatus=0\nWebMaxInterval=20\nScrName=Beside\n"
         "[Caption]\nFontName=Beside\n[Web]\nhttp://beside.example/=1\n");
    EXPECT_EQ(UserSettingsFilePath, userSettingsPath());
    const TSaverSetting &s = SaverSetting;
    EXPECT_EQ(s.WebInterval, 30);
    EXPECT_FALSE(s.MouseMove);
    EXPECT_FALSE(s.PlayMusic);
    EXPECT_FALSE(s.WebShowStatus); // the value beside the program, not the default
    EXPECT_EQ(s.WebMaxInterval, 20);
    EXPECT_EQ(s.FontName, "Beside");
    EXPECT_EQ(s.ScrName, "Beside");
    EXPECT_EQ(s.WebItems, TStringList{"http://beside.example/"});
}

TEST_F(UserChoicesTest, ReadOnlySaverKeepsTheChoicesInTheUsersOwnFile)
{
    const std::string original = "[Set]\r\nWebInterval=12\r\nMouseMove=0\r\n\r\n[Web]\r\nhttp://beside.example/=1\r\n";
    WriteFile(settingsPath(), original);
    HandOver(configHome());
    chmod(folder.path().c_str(), 0755);
    for (const mode_t folderMode : {0555, 0777}) {
        // A read-only folder, or a read-only file in a writable folder.
        SCOPED_TRACE(folderMode == 0555 ? "read-only folder" : "read-only file");
        std::filesystem::remove_all(configHome() + "/websaver");
        chmod(settingsPath().c_str(), folderMode == 0555 ? 0644 : 0444);
        chmod((folder / "saver").c_str(), folderMode);
        const int status = RunAsOrdinaryUser([] {
            SettingsFile.reset();
            LoadSaverData();
            if (!SettingsFileReadOnly(SettingsFilePath))
                return 1;
            SaverSetting.WebInterval = 45;
            SaverSetting.MouseMove = true;
            SaverSetting.FontName = "not a dialog key";
            SaveSettings();
            return 0;
        });
        chmod((folder / "saver").c_str(), 0777);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(ReadFile(settingsPath()), original);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "saver"), {}), 1);

        // Only the dialog's keys, in a folder of the user's alone.
        const ini::IniFile user(userSettingsPath());
        EXPECT_EQ(user.ReadSection("Set"),
                  (TStringList{"MouseMove", "MousePress", "KeyboardPress", "ShowCursor", "OnlyEscKeyExit", "WebRandom",
                               "WebOffline", "WebHideScrollBar", "WebFlatBorder", "WebStopPopup", "WebInterval",
                               "WebShowStatus", "PlayMusic"}));
        EXPECT_FALSE(ini::IniDocument(ReadFile(userSettingsPath())).HasSection("Web"));
        struct stat info {};
        ASSERT_EQ(stat((configHome() + "/websaver").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The next start reads the file beside the program, then the user's.
        SettingsFile.reset();
        LoadSaverData();
        EXPECT_EQ(SaverSetting.WebInterval, 45);
        EXPECT_TRUE(SaverSetting.MouseMove);
        EXPECT_EQ(SaverSetting.FontName, "MS Sans Serif");
        EXPECT_EQ(SaverSetting.WebItems, TStringList{"http://beside.example/"});
    }
}

TEST_F(UserChoicesTest, NowhereToWriteRefusesTheSave)
{
    // The user's configuration folder cannot be made either.
    const std::string original = "[Set]\nWebInterval=12\n";
    WriteFile(settingsPath(), original);
    chmod(folder.path().c_str(), 0555);
    chmod((folder / "saver").c_str(), 0555);
    const int status = RunAsOrdinaryUser([] {
        SettingsFile.reset();
        LoadSaverData();
        SaverSetting.WebInterval = 45;
        try {
            SaveSettings();
        } catch (const util::FileWriteError &error) {
            return std::string(error.what()).find("Permission denied") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    chmod((folder / "saver").c_str(), 0777);
    chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(settingsPath()), original);
    EXPECT_FALSE(std::filesystem::exists(configHome()));
}

TEST_F(UserChoicesTest, AWritableSettingsFileIsUsedAsBefore)
{
    // No user's file: the save goes beside the program and makes none.
    Load("[Set]\nWebInterval=12\n");
    SaverSetting.WebInterval = 20;
    SaveSettings();
    EXPECT_NE(ReadFile(settingsPath()).find("WebInterval=20"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(configHome()));

    // A user's file from a time the saver was read-only follows the save,
    // or it would hide the choice just made at the next start.
    WriteFile(userSettingsPath(), "[Set]\nWebInterval=30\n");
    SettingsFile.reset();
    LoadSaverData();
    EXPECT_EQ(SaverSetting.WebInterval, 30);
    SaverSetting.WebInterval = 45;
    SaveSettings();
    EXPECT_NE(ReadFile(settingsPath()).find("WebInterval=45"), std::string::npos);
    EXPECT_EQ(ini::IniFile(userSettingsPath()).ReadInteger("Set", "WebInterval", 0), 45);
    SettingsFile.reset();
    LoadSaverData();
    EXPECT_EQ(SaverSetting.WebInterval, 45);
}

TEST_F(UserChoicesTest, SettingsLeftAloneStayAsTheFilesHaveThem)
{
    // The music switch the dialog did not show: neither the file beside the
    // program nor the user's own gets its key, whether the saver may be
    // written or not; and a choice the user's file already holds stays as
    // written there.
    const std::string beside = "[Set]\r\nPlayMusic=0\r\nWebInterval=12\r\n";
    const std::string user = "[Set]\nWebInterval=0030\nPlayMusic=1\n";
    const std::string userWithoutMusic = "[Set]\nWebInterval=0030\n";

    // Writable: the user's file from an earlier time follows the save.
    WriteFile(userSettingsPath(), user);
    Load(beside);
    EXPECT_TRUE(SaverSetting.PlayMusic);
    SaverSetting.MouseMove = true;
    SaveSettings({"PlayMusic"});
    EXPECT_NE(ReadFile(settingsPath()).find("\r\nPlayMusic=0\r\n"), std::string::npos) << ReadFile(settingsPath());
    EXPECT_NE(ReadFile(settingsPath()).find("\r\nMouseMove=1\r\n"), std::string::npos);
    const std::string followed = ReadFile(userSettingsPath());
    EXPECT_EQ(followed.rfind(user, 0), 0u) << followed;
    EXPECT_NE(followed.find("\nMouseMove=1\n"), std::string::npos) << followed;

    // Read-only: only the user's file is written, without the switch.
    WriteFile(settingsPath(), beside);
    WriteFile(userSettingsPath(), userWithoutMusic);
    HandOver(configHome());
    HandOver(configHome() + "/websaver");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(userSettingsPath().c_str(), kNobody, kNobody), 0);
    }
    chmod(folder.path().c_str(), 0755);
    chmod((folder / "saver").c_str(), 0555);
    const int status = RunAsOrdinaryUser([] {
        SettingsFile.reset();
        LoadSaverData();
        if (!SettingsFileReadOnly(SettingsFilePath) || SaverSetting.PlayMusic || SaverSetting.WebInterval != 30)
            return 1;
        SaverSetting.MouseMove = true;
        SaveSettings({"PlayMusic"});
        return 0;
    });
    chmod((folder / "saver").c_str(), 0777);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFile(settingsPath()), beside);
    const std::string kept = ReadFile(userSettingsPath());
    EXPECT_EQ(kept.rfind(userWithoutMusic, 0), 0u) << kept;
    EXPECT_NE(kept.find("\nMouseMove=1\n"), std::string::npos) << kept;
    EXPECT_FALSE(ini::IniFile(userSettingsPath()).HasKey("Set", "PlayMusic")) << kept;
}

TEST_F(UserChoicesTest, OnlyPermissionMakesTheSettingsFileReadOnly)
{
    WriteFile(settingsPath(), "[Set]\n");
    EXPECT_FALSE(SettingsFileReadOnly(settingsPath()));
    EXPECT_FALSE(SettingsFileReadOnly(folder / "saver/Missing.002"));
    // Trouble of another kind is the save's to report, as before.
    EXPECT_FALSE(SettingsFileReadOnly(folder / "no-such-folder/Web Saver.002"));
    std::filesystem::create_directories(folder / "saver/Folder.002");
    EXPECT_FALSE(SettingsFileReadOnly(folder / "saver/Folder.002"));
}
