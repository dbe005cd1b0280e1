// The names of a store's folders: one per screen, the first screen's
// without a number ("pages", "cache"), the others' with it ("pages-2").
#pragma once

#include <string>
#include <vector>

namespace store {

std::string ScreenFolderName(const std::string &base, int screen);
// Whether name is one of base's screen folders.
bool IsScreenFolderName(const std::string &name, const std::string &base);

// Where the engine keeps its cookie database in a storage folder: beside
// the pages' storage up to Chromium 95, in "Network" after it.
const std::vector<std::string> &CookieDatabaseNames();

} // namespace store
