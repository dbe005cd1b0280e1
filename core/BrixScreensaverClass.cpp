/*
 * Holds the process-wide settings record and the paths around it, and moves every setting between
 * that record and the INI settings file through one table of key definitions. LoadSaverData sets
 * the start-up order: LocateSettings fills the path globals and creates SettingsFile, the Music
 * and Web sections are resolved into the two content lists, then LoadSettings reads each table key
 * and lays the user's own choices over them. SaveSettings walks the same table and rewrites only
 * values that differ from what the file already gives. LocateSettings must run before any load or
 * save, since the other functions dereference SettingsFile or prefix ProgramFolder and
 * BuilderFolder.
 */
#include "BrixScreensaverClass.h"

#include "core/PageZoom.h"
#include "core/SaverName.h"
#include "core/UserSettings.h"
#include "util/Random.h"
#include "util/TextUtils.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <unistd.h>
#include <variant>

// Filled by LoadSettings and the content readers; SaveSettings writes it back from here.
TSaverSetting SaverSetting;
TPageZooms SaverZooms;

// Each of these is set by LocateSettings; before that they are empty, so ResolveItem and the
// BuilderRelative and BackgroundFolder keys would put nothing in front of a name.
std::string ProgramFolder;
std::string SaverBaseName;
std::string SettingsFilePath;
std::string BuilderFolder;
std::string MakerSite;
std::string UserSettingsFilePath;

// Created by the first LocateSettings only; later calls keep the same object even if
// SettingsFilePath has changed.
std::unique_ptr<ini::IniFile> SettingsFile;

namespace {

constexpr const char *kSet = "Set";
constexpr const char *kCaption = "Caption";

// How a key is read and written.
enum class KeyKind {
    Bool,
    Int,
    Text,
    LowByte,           // the low 8 bits of the number read
    Position,          // 1 to 5 as read, any other number 0
    BuilderRelative,   // a relative file name gets BuilderFolder in front
    BackgroundFolder,  // defaults to BuilderFolder + "background/"
};

using Field = std::variant<bool TSaverSetting::*, int32_t TSaverSetting::*, uint8_t TSaverSetting::*,
                           std::string TSaverSetting::*>;

// One row of the key table. field must hold the member pointer type that LoadKey's case for kind
// expects (bool for Bool, int32_t for Int, uint8_t for LowByte and Position, std::string for the
// three text kinds), or std::get throws std::bad_variant_access.
struct KeyDefinition {
    const char *key;
    const char *section;
    KeyKind kind;
    Field field;
    int32_t numberDefault; // Bool and number keys
    const char *textDefault; // Text keys
    // False for read-only rows: SaveSettings skips them, so their text in the file is never
    // rewritten from the record.
    bool saved;
};

// #name turns the member name into the INI key, so the key and the member cannot drift apart; each
// macro row is saved unless wrapped in READ_ONLY.
#define BOOL_KEY(name, section, fallback) {#name, section, KeyKind::Bool, &TSaverSetting::name, fallback, "", true}
#define INT_KEY(name, section, fallback) {#name, section, KeyKind::Int, &TSaverSetting::name, fallback, "", true}
#define TEXT_KEY(name, section, fallback) {#name, section, KeyKind::Text, &TSaverSetting::name, 0, fallback, true}
// Builds a KeyDefinition from the braced row the inner macro expands to, and ReadOnly returns it
// with saved cleared.
#define READ_ONLY(definition) ReadOnly(KeyDefinition definition)

constexpr KeyDefinition ReadOnly(KeyDefinition definition)
{
    definition.saved = false;
    return definition;
}

// Every key of sections "Set" and "Caption", in the order a save writes them.
const KeyDefinition kKeys[] = {
    {"ImageSize", kSet, KeyKind::LowByte, &TSaverSetting::ImageSize, 0, "", true},
    BOOL_KEY(RandomImage, kSet, 1),
    BOOL_KEY(AllowReverseTransition, kSet, 0),
    BOOL_KEY(ClearOldImage, kSet, 0),
    BOOL_KEY(PlayMusic, kSet, 1),
    BOOL_KEY(RandomMusic, kSet, 0),
    BOOL_KEY(LoopMusic, kSet, 1),
    INT_KEY(ImageInterval, kSet, 3),
    INT_KEY(BackgroundColor, kSet, 0),
    INT_KEY(EffectSpeed2, kSet, 3),
    TEXT_KEY(PicturePath, kSet, ""),
    TEXT_KEY(MusicPath, kSet, ""),
    READ_ONLY(TEXT_KEY(Author, kSet, "")),
    READ_ONLY(TEXT_KEY(Website, kSet, "")),
    READ_ONLY(TEXT_KEY(ScrEmail, kSet, "")),
    BOOL_KEY(ForceHide, kCaption, 0),
    {"Position", kCaption, KeyKind::Position, &TSaverSetting::Position, 0, "", true},
    INT_KEY(X, kCaption, 10),
    INT_KEY(Y, kCaption, 10),
    TEXT_KEY(FontName, kCaption, "MS Sans Serif"),
    INT_KEY(FontSize, kCaption, 9),
    INT_KEY(FontColor, kCaption, 16777215),
    BOOL_KEY(FontBold, kCaption, 0),
    BOOL_KEY(FontItalic, kCaption, 0),
    BOOL_KEY(FontUnderline, kCaption, 0),
    BOOL_KEY(FontStrikeout, kCaption, 0),
    BOOL_KEY(MouseMove, kSet, 0),
    BOOL_KEY(MousePress, kSet, 1),
    BOOL_KEY(KeyboardPress, kSet, 1),
    BOOL_KEY(ShowCursor, kSet, 0),
    BOOL_KEY(OnlyEscKeyExit, kSet, 0),
    BOOL_KEY(FlashRandom, kSet, 0),
    BOOL_KEY(FlashMute, kSet, 0),
    INT_KEY(FlashSize, kSet, 0),
    INT_KEY(FlashQuality, kSet, 1),
    INT_KEY(FlashColor, kSet, 0),
    INT_KEY(FlashStopTime, kSet, 10),
    INT_KEY(FlashDownloadTime, kSet, 20),
    BOOL_KEY(VideoRandom, kSet, 0),
    BOOL_KEY(VideoMute, kSet, 0),
    INT_KEY(VideoSize, kSet, 0),
    INT_KEY(VideoDownloadTime, kSet, 20),
    BOOL_KEY(VideoShowStatus, kSet, 1),
    BOOL_KEY(VideoPreview, kSet, 0),
    BOOL_KEY(FlashPreview, kSet, 1),
    BOOL_KEY(WebRandom, kSet, 1),
    BOOL_KEY(WebImage, kSet, 1),
    BOOL_KEY(WebSound, kSet, 1),
    BOOL_KEY(WebVideo, kSet, 1),
    BOOL_KEY(WebScript, kSet, 1),
    BOOL_KEY(WebActiveX, kSet, 1),
    BOOL_KEY(WebOffline, kSet, 0),
    BOOL_KEY(WebHideScrollBar, kSet, 1),
    BOOL_KEY(WebFlatBorder, kSet, 1),
    BOOL_KEY(WebStopPopup, kSet, 1),
    INT_KEY(WebInterval, kSet, 10),
    INT_KEY(WebMaxInterval, kSet, 15),
    BOOL_KEY(WebShowStatus, kSet, 1),
    BOOL_KEY(RandomPosition, kSet, 0),
    TEXT_KEY(ScrName, kSet, "Screensaver Setting"),
    READ_ONLY(BOOL_KEY(resell, kSet, 0)),
    TEXT_KEY(BuildName, kSet, ""),
    TEXT_KEY(BuildAuthor, kSet, ""),
    TEXT_KEY(BuildWebsite, kSet, ""),
    TEXT_KEY(BuildEmail, kSet, ""),
    TEXT_KEY(IconFile, kSet, ""),
    BOOL_KEY(ImageEncrypt, kSet, 0),
    BOOL_KEY(HideVantixText, kSet, 0),
    BOOL_KEY(Build_NotCreateIcons, kSet, 0),
    BOOL_KEY(Build_DisableSetupPrompt, kSet, 0),
    BOOL_KEY(Build_AddPassword, kSet, 0),
    BOOL_KEY(NoUserSetting, kSet, 0),
    BOOL_KEY(Back_Mode_UseColor, kSet, 1),
    BOOL_KEY(Back_Image_UseTiled, kSet, 1),
    {"Back_Image_Filename", kSet, KeyKind::BuilderRelative, &TSaverSetting::Back_Image_Filename, 0, "", true},
    {"Back_Image_Path", kSet, KeyKind::BackgroundFolder, &TSaverSetting::Back_Image_Path, 0, "", true},
    BOOL_KEY(MediaPlayerMp3, kSet, 0),
    BOOL_KEY(TransparentMode, kSet, 0),
    INT_KEY(TransparentModeColor, kSet, 0),
    BOOL_KEY(ShowSplash, kSet, 0),
    TEXT_KEY(SplashImage, kSet, ""),
};

#undef BOOL_KEY
#undef INT_KEY
#undef TEXT_KEY
#undef READ_ONLY

// Pins the table's length: adding or removing a row must change this count too.
static_assert(std::size(kKeys) == 81);

// A name that names a file relative to nothing: no folder in front, and no
// drive letter or address (anything with ":").
bool IsBareFileName(const std::string &text)
{
    // Example: "bg.png" is bare; "/srv/bg.png", "C:bg.png" and "" are not, so only the first gets
    // BuilderFolder in front.
    return !text.empty() && text.find(':') == std::string::npos && text.front() != '/';
}

// Reads one key into record through the member pointer in definition.field, taking the row's
// default when the file lacks the key; only that one member of record is touched.
void LoadKey(const KeyDefinition &definition, const ini::IniFile &file, TSaverSetting &record)
{
    const char *section = definition.section;
    const char *key = definition.key;
    switch (definition.kind) {
    case KeyKind::Bool:
        record.*std::get<bool TSaverSetting::*>(definition.field) =
            file.ReadBool(section, key, definition.numberDefault != 0);
        break;
    case KeyKind::Int:
        record.*std::get<int32_t TSaverSetting::*>(definition.field) =
            file.ReadInteger(section, key, definition.numberDefault);
        break;
    case KeyKind::LowByte:
        // Example: a file value 300 stores 44 (300 & 0xFF), and -1 stores 255.
        record.*std::get<uint8_t TSaverSetting::*>(definition.field) =
            static_cast<uint8_t>(file.ReadInteger(section, key, definition.numberDefault) & 0xFF);
        break;
    case KeyKind::Position: {
        // Example: 3 stays 3, while 0, 6 or -2 store 0.
        const int32_t position = file.ReadInteger(section, key, definition.numberDefault);
        record.*std::get<uint8_t TSaverSetting::*>(definition.field) =
            position >= 1 && position <= 5 ? static_cast<uint8_t>(position) : 0;
        break;
    }
    case KeyKind::Text:
        record.*std::get<std::string TSaverSetting::*>(definition.field) =
            file.ReadString(section, key, definition.textDefault);
        break;
    case KeyKind::BuilderRelative: {
        std::string text = file.ReadString(section, key, definition.textDefault);
        // A relative name counts from the builder folder, so "a.jpg" becomes BuilderFolder +
        // "a.jpg"; an empty value stays empty.
        if (IsBareFileName(text))
            text = BuilderFolder + text;
        record.*std::get<std::string TSaverSetting::*>(definition.field) = text;
        break;
    }
    case KeyKind::BackgroundFolder:
        // The default is built at read time from BuilderFolder, so it depends on LocateSettings
        // having run; a value present in the file is taken as written, relative or not.
        record.*std::get<std::string TSaverSetting::*>(definition.field) =
            file.ReadString(section, key, BuilderFolder + "background/");
        break;
    }
}

// Compares only the member the row names; std::visit gives each member pointer type its own ==,
// for bool, int32_t, uint8_t and string alike.
bool SameValue(const KeyDefinition &definition, const TSaverSetting &one, const TSaverSetting &other)
{
    return std::visit([&](auto member) { return one.*member == other.*member; }, definition.field);
}

// Writes the key's value from record, unless the file already gives the key
// that value: then its text stays as it is, however it is written (a text
// longer than a read takes, a number written "0010" or " 5").
void SaveKey(const KeyDefinition &definition, const TSaverSetting &record, ini::IniFile &file)
{
    const char *section = definition.section;
    const char *key = definition.key;
    // Only a key already present is compared: a missing key would load as the row's default, and
    // if that matched the record the key would never be added.
    if (file.HasKey(section, key)) {
        // A default record is enough, since LoadKey sets only the row's own member.
        TSaverSetting asWritten;
        // Loading applies the same masking, range test and prefixing as a normal read, so "0010"
        // and "10" both compare equal to 10 and the file keeps its spelling.
        LoadKey(definition, file, asWritten);
        if (SameValue(definition, asWritten, record))
            return;
    }
    std::visit(
        [&](auto member) {
            // uint8_t members fall to the integer branch and are widened to int32_t before
            // writing.
            const auto &value = record.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                file.WriteBool(section, key, value);
            else if constexpr (std::is_same_v<Value, std::string>)
                file.WriteString(section, key, value);
            else
                file.WriteInteger(section, key, static_cast<int32_t>(value));
        },
        definition.field);
}

// Case-insensitive membership test, so "webrandom" in keysLeftAlone matches the row "WebRandom".
bool Named(const TStringList &names, std::string_view key)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string &name) { return util::EqualsNoCase(name, key); });
}

std::string WithSlash(std::string folder)
{
    // An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// ---- locating the settings --------------------------------------------------

BuilderFolderPlaces DefaultBuilderFolderPlaces()
{
    // Splits $XDG_CONFIG_DIRS on ':' in order; unset or empty falls back to /etc/xdg, and empty or
    // relative entries are skipped. Example: "/a:rel::/b/" gives "/a/" and "/b/".
    BuilderFolderPlaces places;
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        if (!dir.empty() && dir.front() == '/')
            places.configFolders.push_back(WithSlash(std::string(dir)));
        // After the last entry colon is npos, which empties the list and ends the loop; a trailing
        // ':' likewise leaves nothing.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    places.proFolder = "/opt/Vantix/Screensaver Pro/";
    places.plainFolder = "/opt/Vantix/Screensaver/";
    return places;
}

namespace {

// The builder's configuration file: the first that exists and can be read;
// empty when there is none.
std::string FindBuilderConfigFile(const std::string &saverBaseName, const BuilderFolderPlaces &places)
{
    // The saver's own name is tried in every folder before the shared fallback name is tried in
    // any.
    for (const std::string &name : {saverBaseName, std::string("VantixPro")}) {
        // A saver name that would leave the Orlenta folder names no file.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        for (const std::string &configFolder : places.configFolders) {
            const std::string path = configFolder + "Orlenta/" + name + ".conf";
            // A file that exists but cannot be read is passed over, so a later folder or the
            // fallback name can serve.
            if (util::FileExists(path) && access(path.c_str(), R_OK) == 0)
                return path;
        }
    }
    return {};
}

} // namespace

std::string FindBuilderFolder(const std::string &saverBaseName, const BuilderFolderPlaces &places)
{
    const std::string config = FindBuilderConfigFile(saverBaseName, places);
    std::string folder;
    if (!config.empty())
        folder = WithSlash(ini::IniFile(config).ReadString("Builder", "Folder", ""));
    // A Folder value shorter than three characters, including the "/" WithSlash makes of an empty
    // one, counts as unset; the plain fallback is then taken without checking that it exists.
    if (folder.size() < 3)
        folder = util::FolderExists(places.proFolder) ? places.proFolder : places.plainFolder;
    return folder;
}

std::string FindMakerSite(const std::string &saverBaseName, const BuilderFolderPlaces &places)
{
    // Looks the configuration file up with the same rules as FindBuilderFolder, so Site comes from
    // the file Folder would be read from.
    const std::string config = FindBuilderConfigFile(saverBaseName, places);
    return config.empty() ? std::string() : ini::IniFile(config).ReadString("Builder", "Site", "");
}

void LocateSettings()
{
    // Clearing both lists lets LoadSaverData append to them without leftovers from an earlier
    // call.
    SaverSetting.MusicItems.clear();
    SaverSetting.WebItems.clear();
    ProgramFolder = util::GetProgramFolder();
    // Linux has no short 8.3 names, so the program's own name is the long one.
    SaverBaseName = SaverNameOf(util::ProgramFilePath());
    // Example: with ProgramFolder "/opt/s/" and SaverBaseName "foo", the file is "/opt/s/foo.002".
    SettingsFilePath = ProgramFolder + SaverBaseName + ".002";
    const BuilderFolderPlaces builderPlaces = DefaultBuilderFolderPlaces();
    BuilderFolder = FindBuilderFolder(SaverBaseName, builderPlaces);
    MakerSite = FindMakerSite(SaverBaseName, builderPlaces);
    UserSettingsFilePath = UserSettingsPath(UserConfigHome(), SaverBaseName);
    if (!SettingsFile)
        SettingsFile = std::make_unique<ini::IniFile>(SettingsFilePath);
}

void LoadSettings()
{
    // Rows with kind BuilderRelative or BackgroundFolder need BuilderFolder set already.
    for (const KeyDefinition &definition : kKeys)
        LoadKey(definition, *SettingsFile, SaverSetting);
    // Not one of the builder's keys: only read, so the dialog's save leaves
    // it as the file has it (or without it).
    SaverSetting.WebCopies = SettingsFile->ReadBool("Set", "WebCopies", true);
    // An empty path means the user has no configuration folder; the settings file's values then
    // stand alone and SaverZooms is left as it was.
    if (!UserSettingsFilePath.empty()) {
        // Applied after the table, so the user's choices win over the settings file.
        ApplyUserChoices(ini::IniFile(UserSettingsFilePath), SaverSetting);
        SaverZooms = TPageZooms::Read(UserSettingsFilePath);
    }
}

void SaveSettings(const TStringList &keysLeftAlone)
{
    const bool userFileUsed = !UserSettingsFilePath.empty();
    // The user's file takes the choices only when a user path exists and SettingsFileReadOnly
    // reports the settings file; otherwise the settings file itself is written.
    if (userFileUsed && SettingsFileReadOnly(SettingsFilePath)) {
        // A saver installed for everyone keeps this user's choices apart.
        ini::IniFile userFile(UserSettingsFilePath);
        SaveUserChoices(SaverSetting, userFile, keysLeftAlone);
        return;
    }
    for (const KeyDefinition &definition : kKeys) {
        if (!definition.saved)
            continue;
        // asWritten comes from the file, not from SaverSetting, so a changed record value for this
        // key never reaches the file.
        if (Named(keysLeftAlone, definition.key)) {
            // Saved as the file gives it: it stays as it is (a missing key
            // is added with its default, as any other).
            TSaverSetting asWritten;
            LoadKey(definition, *SettingsFile, asWritten);
            SaveKey(definition, asWritten, *SettingsFile);
        } else {
            SaveKey(definition, SaverSetting, *SettingsFile);
        }
    }
    // Writes all changes in one go and does nothing when no key differed; a file that could not be
    // read or was cut throws here, before the user file step.
    SettingsFile->UpdateFile();
    // Choices kept apart earlier are read over the file: they follow it, or
    // they would hide what was just saved.
    if (userFileUsed && util::FileExists(UserSettingsFilePath)) {
        // Only a user file that already exists is updated; none is created when the settings file
        // was writable.
        ini::IniFile userFile(UserSettingsFilePath);
        SaveUserChoices(SaverSetting, userFile, keysLeftAlone);
    }
}

void LoadSaverData()
{
    util::SeedProcessRandom();
    LocateSettings();
    ReadContentSection("Music", SaverSetting.MusicItems, TContentKind::Music);
    ReadContentSection("Web", SaverSetting.WebItems, TContentKind::Web);
    // Runs after the lists because it reads SettingsFile too; the key table has no list members,
    // so MusicItems and WebItems are left as read.
    LoadSettings();
}

// ---- the content lists --------------------------------------------------------

namespace {

// The builder marks a file it packed into the saver with this prefix.
constexpr std::string_view kResource = "(Resource) ";

// A relative item names a place in the saver's own folder, never in the
// folder the show happened to be started from: a file of the same name
// there must not take the saver's place.
std::string InSaverFolder(const std::string &path)
{
    // Absolute paths pass through; "a/b.mp3" becomes ProgramFolder + "a/b.mp3".
    return !path.empty() && path.front() == '/' ? path : ProgramFolder + path;
}

} // namespace

// Tries in order: an address (kept as is), a folder (trailing separator), a packed resource, a
// file beside the program, then only util::FileNamePart of the item in ProgramFolder and in the
// builder's sample folder; a match rewrites item to the full path.
bool ResolveItem(std::string &item)
{
    // The builder writes each "=" of an item as "**", since a key cannot hold one.
    item = util::ReplaceAll(item, "**", "=");
    if (item.empty())
        return false;
    // Anything with "://" is taken as an address and never checked for existence.
    if (item.find("://") != std::string::npos)
        return true;
    if (util::IsPathSeparator(item.back())) {
        item = InSaverFolder(item);
        return util::FolderExists(item);
    }
    if (util::StartsWith(item, kResource)) {
        // The prefix stays on the resolved path so ReadContentSection can still tell resources
        // apart; existence is tested on the path without it.
        item = std::string(kResource) + InSaverFolder(item.substr(kResource.size()));
        return util::FileExists(item.substr(kResource.size()));
    }
    if (util::FileExists(InSaverFolder(item))) {
        item = InSaverFolder(item);
        return true;
    }
    const std::string name = util::FileNamePart(item);
    if (name.empty())
        return false;
    for (const std::string &folder : {ProgramFolder, BuilderFolder + "sample/"}) {
        if (util::FileExists(folder + name)) {
            item = folder + name;
            return true;
        }
    }
    return false;
}

void ReadContentSection(const std::string &section, TStringList &list, TContentKind kind)
{
    const bool webList = kind == TContentKind::Web;
    // Each key of the section is an item, and its value is an on flag defaulting to on. Example:
    // "song.mp3=0" is skipped, while "song.mp3=" or "song.mp3=yes" is kept.
    for (const std::string &key : SettingsFile->ReadSection(section)) {
        std::string item = key;
        // Resolution comes first and rewrites item; the flag is still read under the original key.
        if (!ResolveItem(item))
            continue;
        if (!SettingsFile->ReadBool(section, key, true))
            continue;
        // In the Web list a folder stands for the .url shortcuts it holds; in the Music list a
        // folder stays one item.
        if (webList && util::FolderExists(item)) {
            AddFolderShortcuts(item, list);
            continue;
        }
        // Packed resources are kept only in the Music list.
        if (webList && util::StartsWith(item, kResource))
            continue;
        list.push_back(item);
    }
}

void AddFolderShortcuts(const std::string &folder, TStringList &list)
{
    if (!util::FolderExists(folder))
        return;
    // Ensures one separator between the folder and each file name.
    const std::string prefix = util::IsPathSeparator(folder.back()) ? folder : folder + "/";
    TStringList names;
    util::ListFolderFiles(folder, "*.url", names);
    for (const std::string &name : names) {
        // Each shortcut is read with a byte limit, and only its URL value in section
        // InternetShortcut is taken; a shortcut without one adds nothing.
        const std::string address =
            ini::IniFile(prefix + name, ini::IniFile::kMaxShortcutBytes).ReadString("InternetShortcut", "URL", "");
        if (!address.empty())
            list.push_back(address);
    }
}
