// Opening a link with the desktop's programs: web and mail addresses only.
// The texts of a link come from a settings file that anybody may have
// written, so nothing else is ever handed to the desktop: no file, no
// program, no other scheme's handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The address a link opens, or nothing when it is not to be opened.
//  - http and https addresses with a host open as they are (blanks around
//    them dropped);
//  - mailto addresses open with their recipient only: a query ("?subject=",
//    "?attach=") is dropped, and a recipient holding "%" is refused;
//  - a link without a scheme is a web address and gets "http://" in front,
//    "www.example.org:8080" included;
//  - everything else is refused: file paths ("/x", "~/x", "./x", "C:\x",
//    anything with "\"), "file:", "javascript:", "data:" and every other
//    scheme, and texts with control characters.
std::optional<std::string> SafeLinkAddress(std::string_view link);

// Hands the safe address of link to the desktop (QDesktopServices::openUrl).
// False when the link was refused or the desktop could not open it.
bool OpenLink(std::string_view link);

} // namespace desktop
