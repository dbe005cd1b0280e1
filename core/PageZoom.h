// Each page's zoom, as the user set it for a saver (in its sign-in window or
// in the maker's list): kept in the user's own settings file of that saver
// (UserSettingsPath), in its "Zoom" section, never in the settings file
// beside the program.
//
// The section holds one line a page, "<address>=<per cent>". An address is
// kept as ZoomAddress gives it, with "%", "=", line breaks and zero bytes
// written as "%XX" (and so a "[" or ";" it begins with, and blanks it begins
// or ends with), so that every address reads back as written and the rest
// stays readable.
#pragma once

#include <map>
#include <string>

constexpr int kZoomNormal = 100; // per cent
constexpr int kZoomMin = 25;
constexpr int kZoomMax = 500;

// The zooms a browser steps through, smallest first.
constexpr int kZoomSteps[] = {25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400, 500};

// The next step up or down from percent, as browsers step (..., 90, 100,
// 110, 125, ...), within kZoomMin and kZoomMax.
int ZoomInStep(int percent);
int ZoomOutStep(int percent);

// The address a zoom belongs to, so that the show and the sign-in window
// find the same page however its address is written: for a web address, the
// scheme and host in lower case, without the default port, the fragment
// ("#...") or a "/" that ends the path ("https://Example.com/" and
// "https://example.com" are one page; "/a" and "/A" are two); for a local
// page, its file path ("file://" addresses too, their "%XX" decoded). Blanks
// around it count not. Empty for an empty address.
std::string ZoomAddress(const std::string &address);

// The key an address is kept under in the "Zoom" section, and back.
std::string ZoomKeyOf(const std::string &address);
std::string AddressOfZoomKey(const std::string &key);

class TPageZooms {
public:
    // The zooms kept in the settings file at path; none where there is no
    // such file or section, or where it cannot be read. A value that is no
    // whole per cent from kZoomMin to kZoomMax is passed over.
    static TPageZooms Read(const std::string &path);

    // The zoom of the page at address (compared as ZoomAddress gives it);
    // kZoomNormal when none was set.
    int PercentFor(const std::string &address) const;
    // Sets the zoom of the page at address, brought within kZoomMin and
    // kZoomMax; kZoomNormal forgets it. An empty address is passed over.
    void Set(const std::string &address, int percent);
    // By address as ZoomAddress gives it.
    const std::map<std::string, int> &All() const { return m_percents; }

    // Writes the "Zoom" section into the settings file at path, every other
    // line of it kept byte for byte (the section's comments too); makes the
    // file and its folder (private to the user) where missing, and nothing
    // when there is nothing to change. A file that cannot be read in full,
    // or is in UTF-16, is never written over. Throws util::FileWriteError
    // when it cannot be written.
    void Write(const std::string &path) const;

private:
    std::map<std::string, int> m_percents; // by address as kept
};
