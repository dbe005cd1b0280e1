// Each user's own choices for a saver that they may not change for everyone.
//
// Where the settings file beside the program is not writable (a saver
// installed for all users), the settings dialog's choices go to a file of the
// user's own, "<config home>/websaver/<storage name>.002", which holds only the
// keys the dialog changes and is read over the settings file at every start.
// Everything else, the content lists included, always comes from the file
// beside the program, so a saver whose builder adds pages or music is seen
// as it is at once.
#pragma once

#include "util/TextUtils.h"

#include <string>

namespace ini {
class IniFile;
}
struct TSaverSetting;

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config ($HOME, or the home folder of the user's account).
// Empty when there is none.
std::string UserConfigHome();

// The per-user settings file of a saver in configHome,
// "<configHome>/websaver/<storage name>.002" (core/SaverName.h); empty when
// configHome is empty.
std::string UserSettingsPath(const std::string &configHome, const std::string &saverBaseName);

// Creates folder and the folders above it that are missing, each readable
// by the user alone, as configuration folders are. Throws
// util::FileWriteError naming the folder that could not be made.
void CreateUserFolders(const std::string &folder);

// True when this user may not replace the settings file at path: the file
// or its folder is not theirs to write, or on a read-only file system. Any
// other trouble (no such folder, a folder in the file's place) is no reason
// to keep the choices apart: the save itself reports it.
bool SettingsFileReadOnly(const std::string &path);

// Reads the keys the dialog changes from userFile over record; a key that is
// absent or no value of its kind keeps the record's value.
void ApplyUserChoices(const ini::IniFile &userFile, TSaverSetting &record);

// Writes the keys the dialog changes from record into userFile, but those
// named in keysLeftAlone, creating its folder (private to the user) when
// missing; a key whose text already gives the value keeps its bytes, and
// every other line of userFile stays. Nothing to write, nothing done. Throws
// util::FileWriteError when it cannot be written.
void SaveUserChoices(const TSaverSetting &record, ini::IniFile &userFile, const util::TStringList &keysLeftAlone = {});
