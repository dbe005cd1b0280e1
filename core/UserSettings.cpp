/*
 * Finds the user's configuration home and a saver's per-user settings file in it, and moves the
 * settings dialog's choices between that file and a TSaverSetting. kUserChoices pairs each key of
 * section "Set" with a bool or int32_t member. ApplyUserChoices reads those keys over the record.
 * SaveUserChoices writes only the keys whose stored text differs, then makes the folders and
 * updates the file. SettingsFileReadOnly tells the caller beforehand whether the choices must go
 * to the per-user file.
 */
#include "UserSettings.h"

#include "core/BrixScreensaverClass.h"
#include "core/IniFile.h"
#include "core/SaverName.h"
#include "util/AtomicFile.h"
#include "util/PathUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <variant>

namespace {

constexpr const char *kSet = "Set";
constexpr const char *kSettingsExtension = ".002";

using ChoiceField = std::variant<bool TSaverSetting::*, int32_t TSaverSetting::*>;

// The keys the settings dialog changes, all in section "Set".
const std::pair<const char *, ChoiceField> kUserChoices[] = {
    {"MouseMove", &TSaverSetting::MouseMove},
    {"MousePress", &TSaverSetting::MousePress},
    {"KeyboardPress", &TSaverSetting::KeyboardPress},
    {"ShowCursor", &TSaverSetting::ShowCursor},
    {"OnlyEscKeyExit", &TSaverSetting::OnlyEscKeyExit},
    {"WebRandom", &TSaverSetting::WebRandom},
    {"WebOffline", &TSaverSetting::WebOffline},
    {"WebHideScrollBar", &TSaverSetting::WebHideScrollBar},
    {"WebFlatBorder", &TSaverSetting::WebFlatBorder},
    {"WebStopPopup", &TSaverSetting::WebStopPopup},
    {"WebInterval", &TSaverSetting::WebInterval},
    {"WebShowStatus", &TSaverSetting::WebShowStatus},
    {"PlayMusic", &TSaverSetting::PlayMusic},
};

// A null path counts as not absolute, so an unset environment variable falls through to the next
// source.
bool IsAbsolute(const char *path)
{
    return path && path[0] == '/';
}

std::string AccountHome()
{
    // sysconf may give -1 when it names no limit; 16384 bytes are then used for the entry's
    // strings.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd *found = nullptr;
    // A failed lookup, or no entry for this user, gives an empty home, which UserConfigHome takes
    // as no configuration folder.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return "";
    return IsAbsolute(found->pw_dir) ? found->pw_dir : "";
}

} // namespace

void CreateUserFolders(const std::string &folder)
{
    // Makes each prefix up to a "/" in turn, starting after the first character so that a leading
    // "/" gives no empty part: "/home/u/.config/websaver" tries "/home", "/home/u",
    // "/home/u/.config", then the whole path, and one that exists already is passed over.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw util::FileWriteError(part + ": " + std::strerror(errno));
        if (slash == std::string::npos)
            return;
    }
}

std::string UserConfigHome()
{
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(configHome))
        return configHome;
    const char *home = std::getenv("HOME");
    const std::string base = IsAbsolute(home) ? std::string(home) : AccountHome();
    if (base.empty())
        return "";
    // Avoids a doubled slash when HOME ends with one: "/home/u/" gives "/home/u/.config".
    return (base.back() == '/' ? base : base + "/") + ".config";
}

std::string UserSettingsPath(const std::string &configHome, const std::string &saverBaseName)
{
    if (configHome.empty())
        return "";
    const std::string folder = configHome.back() == '/' ? configHome : configHome + "/";
    return folder + "websaver/" + SaverStorageName(saverBaseName) + kSettingsExtension;
}

bool SettingsFileReadOnly(const std::string &path)
{
    // A save replaces the file through a new one beside it: both the file
    // and its folder must be writable, as the save's own test says.
    const std::string target = util::ResolveLinks(path);
    const auto refused = [](const std::string &place, int mode) {
        return access(place.c_str(), mode) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
    };
    struct stat file;
    // Only an existing regular file is tested itself; a missing file leaves the answer to its
    // folder, which needs write and search rights for the new file.
    if (stat(target.c_str(), &file) == 0 && S_ISREG(file.st_mode) && refused(target, W_OK))
        return true;
    return refused(util::FolderOf(target), W_OK | X_OK);
}

void ApplyUserChoices(const ini::IniFile &userFile, TSaverSetting &record)
{
    for (const auto &choice : kUserChoices) {
        const char *key = choice.first;
        std::visit(
            [&](auto member) {
                // The member's type picks ReadBool or ReadInteger at compile time, with the
                // record's current value as the default.
                auto &value = record.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, bool>)
                    value = userFile.ReadBool(kSet, key, value);
                else
                    value = userFile.ReadInteger(kSet, key, value);
            },
            choice.second);
    }
}

void SaveUserChoices(const TSaverSetting &record, ini::IniFile &userFile, const util::TStringList &keysLeftAlone)
{
    bool written = false;
    for (const auto &choice : kUserChoices) {
        const char *key = choice.first;
        // Key names are compared without regard to case.
        if (std::any_of(keysLeftAlone.begin(), keysLeftAlone.end(),
                        [&](const std::string &name) { return util::EqualsNoCase(name, key); }))
            continue;
        std::visit(
            [&](auto member) {
                const auto &value = record.*member;
                using Value = std::decay_t<decltype(value)>;
                // A number already there that gives the value stays as it is written.
                int32_t number = 0;
                const bool isNumber = util::TryStrToInt(userFile.ReadString(kSet, key, ""), number);
                if constexpr (std::is_same_v<Value, bool>) {
                    // For a bool, any nonzero number counts as true, so a stored "2" for true or
                    // "0" for false is kept as written.
                    if (isNumber && (number != 0) == value)
                        return;
                    userFile.WriteBool(kSet, key, value);
                } else {
                    if (isNumber && number == value)
                        return;
                    userFile.WriteInteger(kSet, key, value);
                }
                written = true;
            },
            choice.second);
    }
    // With no key written, the file is neither made nor updated.
    if (!written)
        return;
    // The folder must exist before UpdateFile writes the file into it.
    CreateUserFolders(util::FolderOf(userFile.FileName()));
    userFile.UpdateFile();
}
