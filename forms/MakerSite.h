// The maker's web site, which the "Powered by" links of the settings dialog
// and the preview name and open.
#pragma once

namespace forms {

// The name the links show.
inline constexpr const char *kMakerSiteName = "www.vantix.example";
// The address they open, and show as their tooltip.
inline constexpr const char *kMakerWebsite = "http://www.vantix.example/";

} // namespace forms
