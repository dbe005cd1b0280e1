// A saver of one's own on disk, free of Qt: its folder written whole or not
// at all, its settings file rewritten at once, the user's autostart entry
// for its idle watcher, and whether xscreensaver is the user's.
#pragma once

#include <string>

namespace maker {

// The folder of the user's own savers in dataHome (see UserDataHome).
std::string SaversFolder(const std::string &dataHome);
// A saver's folder, program and settings file in saversFolder.
std::string SaverFolderPath(const std::string &saversFolder, const std::string &name);
std::string SaverProgramPath(const std::string &saversFolder, const std::string &name);
std::string SaverSettingsPath(const std::string &saversFolder, const std::string &name);

bool SaverExists(const std::string &saversFolder, const std::string &name);

// The running program's own file, links resolved (/proc/self/exe).
std::string RunningProgramPath();

// Writes the saver folder name in saversFolder: the program as a link named
// name to program, and name + ".002" holding settings. A new folder is made
// beside its place and renamed into it, so it is there whole or not at all.
// A saver of that name is replaced only when replace is set, and then only
// in those two files, both or neither; every other file of its folder (a
// page, a music folder of the user's) stays. Before it writes, it clears
// what a Make that did not end left beside the savers and in this saver's
// folder, unless another Make is under way. Returns why it could not, or
// empty; nothing half-written stays behind.
std::string WriteNewSaver(const std::string &saversFolder, const std::string &name, const std::string &settings,
                          const std::string &program, bool replace);

// Replaces the settings file at path with bytes at once. Returns why it
// could not, or empty.
std::string RewriteSettings(const std::string &path, const std::string &bytes);
// Replaces the settings file of the saver name in saversFolder with bytes
// at once, as a Make: what Makes that did not end left is cleared first
// (see WriteNewSaver). Returns why it could not, or empty.
std::string RewriteSaverSettings(const std::string &saversFolder, const std::string &name, const std::string &bytes);

// The user's autostart entry for a saver's idle watcher in configHome. It
// has the name of the package's own entry, which it overrides.
std::string AutostartPath(const std::string &configHome);
// True when the entry there is one this program wrote for program, on.
bool AutostartRunsSaver(const std::string &configHome, const std::string &program);
// Writes the entry (on), or turns the one this program wrote off (off:
// "Hidden=true", so that the package's entry does not run either); an
// entry that this program did not write is left alone. Returns what stood
// in the way, or empty.
std::string SetAutostart(const std::string &configHome, const std::string &saverName, const std::string &program,
                         bool on);

// True when xscreensaver is the user's: a process of that name runs as the
// user, or home holds its settings file.
bool XScreensaverInUse(const std::string &home);

} // namespace maker
