// Each page's zoom, as the user set it for a saver (in its sign-in window or
// in the maker's list): kept in the user's own settings file of that saver
// (UserSettingsPath), in its "Zoom" section, never in the settings file
// beside the program.
#pragma once

#include <map>
#include <string>

constexpr int kZoomNormal = 100; // per cent
constexpr int kZoomMin = 25;
constexpr int kZoomMax = 500;

// The next step up or down from percent, as browsers step (..., 90, 100,
// 110, 125, ...), within kZoomMin and kZoomMax.
int ZoomInStep(int percent);
int ZoomOutStep(int percent);

class TPageZooms {
public:
    // The zooms kept in the settings file at path; none where there is no
    // such file or section. A value that is no zoom is passed over.
    static TPageZooms Read(const std::string &path);

    // The zoom of the page at address; kZoomNormal when none was set.
    int PercentFor(const std::string &address) const;
    // Sets the zoom of the page at address; kZoomNormal forgets it.
    void Set(const std::string &address, int percent);
    const std::map<std::string, int> &All() const { return m_percents; }

    // Writes the "Zoom" section into the settings file at path, every other
    // line of it kept; makes the file and its folder (private to the user)
    // where missing. Throws util::FileWriteError when it cannot be written.
    void Write(const std::string &path) const;

private:
    std::map<std::string, int> m_percents; // by address as kept
};
