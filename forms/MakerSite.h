// The maker's web site, which the "Powered by" links of the settings dialog
// and the preview name and open. It comes from the builder's configuration
// file ("Site" in section "Builder"); without one the name shows as plain
// text and opens nothing.
#pragma once

#include <string>

namespace forms {

// The name shown when the configuration names no site.
inline constexpr const char *kMakerSiteName = "www.vantix.example";

struct MakerSiteLink {
    std::string name;    // the text shown
    std::string address; // what a click opens; empty: plain text, no link
};

// The link for a "Site" value: "www.example.com" or an http or https address.
// Anything else (another scheme, a name that is no host) gives plain text.
MakerSiteLink MakerSiteFrom(const std::string &site);

} // namespace forms
