/*
 * Builds and recognises per-screen folder names: screen 0 keeps the bare base, the others get
 * "-N", and recognition accepts only that exact form.
 */
#include "StoreNames.h"

namespace store {

std::string ScreenFolderName(const std::string &base, int screen)
{
    // Screen 2 of "pages" gives "pages-2"; 0 and negative screens give "pages".
    return screen > 0 ? base + "-" + std::to_string(screen) : base;
}

bool IsScreenFolderName(const std::string &name, const std::string &base)
{
    if (name == base)
        return true;
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-')
        return false;
    // A leading zero is refused, so "pages-0" and "pages-02" never match.
    if (name[base.size() + 1] == '0')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

const std::vector<std::string> &CookieDatabaseNames()
{
    static const std::vector<std::string> names{"Cookies", "Network/Cookies"};
    return names;
}

} // namespace store
