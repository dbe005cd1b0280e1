// The settings core: the process-wide settings record, the settings file
// beside the program and the two content lists read from it.
#pragma once

#include "core/IniFile.h"
#include "core/PageZoom.h"
#include "util/PathUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using util::TStringList;

// Every setting is named after its key in the settings file. The builder
// writes one record layout for all its saver kinds; this program uses the web,
// music and exit settings and the dialog texts, and carries the rest so that
// a save never drops them.
struct TSaverSetting {
    uint8_t ImageSize = 0;
    bool RandomImage = false;
    bool AllowReverseTransition = false;
    bool ClearOldImage = false;
    int32_t ImageInterval = 0;
    int32_t BackgroundColor = 0;
    std::string PicturePath;

    TStringList MusicItems; // the Music list
    bool PlayMusic = false;
    bool RandomMusic = false;
    bool LoopMusic = false;
    std::string MusicPath;
    int32_t EffectSpeed2 = 0;

    bool ForceHide = false;
    uint8_t Position = 0;
    int32_t X = 0;
    int32_t Y = 0;
    std::string FontName;
    int32_t FontSize = 0;
    int32_t FontColor = 0;
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    bool FontStrikeout = false;

    // The exit conditions.
    bool MouseMove = false;
    bool MousePress = false;
    bool KeyboardPress = false;
    bool ShowCursor = false;
    bool OnlyEscKeyExit = false;

    bool FlashRandom = false;
    int32_t FlashSize = 0;
    int32_t FlashQuality = 0;
    int32_t FlashColor = 0;
    bool FlashMute = false;
    int32_t FlashStopTime = 0;
    int32_t FlashDownloadTime = 0;
    bool FlashPreview = false;

    bool VideoRandom = false;
    int32_t VideoSize = 0;
    bool VideoMute = false;
    int32_t VideoDownloadTime = 0;
    bool VideoShowStatus = false;
    bool VideoPreview = false;

    TStringList WebItems; // the Web list
    bool WebRandom = false;
    bool WebImage = false;
    bool WebSound = false;
    bool WebVideo = false;
    bool WebScript = false;
    bool WebActiveX = false;
    bool WebOffline = false;
    bool WebCopies = true; // a web page out of reach shows its last good copy
    bool WebHideScrollBar = false;
    bool WebFlatBorder = false;
    bool WebStopPopup = false;
    int32_t WebInterval = 0;
    int32_t WebMaxInterval = 0;
    bool WebShowStatus = false;

    std::string ScrName;
    bool RandomPosition = false;
    bool resell = false;

    std::string BuildName;
    std::string BuildAuthor;
    std::string BuildWebsite;
    std::string BuildEmail;
    std::string IconFile;

    bool ImageEncrypt = false;
    bool HideVantixText = false;
    bool Build_NotCreateIcons = false;
    bool Build_DisableSetupPrompt = false;
    bool Build_AddPassword = false;
    bool NoUserSetting = false;

    bool Back_Mode_UseColor = false;
    bool Back_Image_UseTiled = false;
    std::string Back_Image_Filename;
    std::string Back_Image_Path;

    std::string Author;
    std::string Website;
    std::string ScrEmail;

    bool MediaPlayerMp3 = false;
    bool TransparentMode = false;
    int32_t TransparentModeColor = 0;
    bool ShowSplash = false;
    std::string SplashImage;
};

// The one settings record of the process.
extern TSaverSetting SaverSetting;
// Each page's zoom as this user keeps it for the saver, read with the
// user's own choices.
extern TPageZooms SaverZooms;

// Where the settings are; empty until LocateSettings sets them.
extern std::string ProgramFolder;    // ends with "/"
extern std::string SaverBaseName;    // the saver's name (core/SaverName.h)
extern std::string SettingsFilePath; // ProgramFolder + SaverBaseName + ".002"
extern std::string BuilderFolder;    // the saver builder's folder, ends with "/"
extern std::string MakerSite;        // the builder's maker's web site; empty when not known
// The user's own choices for this saver (core/UserSettings.h); empty when
// the user has no configuration folder.
extern std::string UserSettingsFilePath;

// The settings file, bound to SettingsFilePath by the first LocateSettings.
extern std::unique_ptr<ini::IniFile> SettingsFile;

// The start-up load: seeds the random generator, locates the settings, reads
// the Music and Web lists, then every setting.
void LoadSaverData();

// Sets the four texts above, empties both content lists and creates the
// settings file object.
void LocateSettings();

// Reads every key of sections "Set" and "Caption" into SaverSetting, then
// the user's own choices over them, and the user's zooms into SaverZooms.
void LoadSettings();

// Writes every saved key from SaverSetting into the settings file, all at
// once. A key whose text already gives the value to save keeps its bytes,
// however it is written (a text longer than a read takes, a number written
// "0010"); a key the file lacks is added. The keys named in keysLeftAlone
// (settings the user was not shown) are saved as the file gives them, so
// they stay as they are, and never go to the user's own file. Throws
// util::FileWriteError naming the file and the reason when the file cannot
// be written; the old file is then left as it was. Where the settings file
// is not writable, the user's choices go to their own file.
void SaveSettings(const TStringList &keysLeftAlone = {});

// ---- the builder's folder -------------------------------------------------

// Where the builder's folder is looked up on Linux: the machine-wide files
// "Orlenta/<saver base name>.conf", then "Orlenta/VantixPro.conf", each
// searched in the XDG configuration folders ($XDG_CONFIG_DIRS, by default
// /etc/xdg). A file that exists and can be read ends the search, even when
// its "Folder" value in section "Builder" is empty; then the two fallback
// folders serve.
struct BuilderFolderPlaces {
    std::vector<std::string> configFolders; // searched in this order
    std::string proFolder;                  // used when it exists
    std::string plainFolder;                // used otherwise, existing or not
};
BuilderFolderPlaces DefaultBuilderFolderPlaces();
std::string FindBuilderFolder(const std::string &saverBaseName, const BuilderFolderPlaces &places);
// The "Site" value beside "Folder" in the same file (the maker's web site);
// empty when that file has none or no file was found.
std::string FindMakerSite(const std::string &saverBaseName, const BuilderFolderPlaces &places);

// ---- the content lists ------------------------------------------------------

// Decodes and tests one content item in place; false when it is to be dropped.
// A relative path (folder, resource or file) counts from ProgramFolder, never
// from the current folder, and becomes the full path.
bool ResolveItem(std::string &item);

// Which content list a section fills: the two differ in what a folder means.
enum class TContentKind { Music, Web };

// Reads the content section into list, appending. For the Web list, folders
// are expanded into their shortcut files' addresses and resource items dropped.
void ReadContentSection(const std::string &section, TStringList &list, TContentKind kind);

// Appends the addresses of the Internet shortcut files (*.url) of folder.
void AddFolderShortcuts(const std::string &folder, TStringList &list);
