// Which requests of a page the browser host lets through, and which new
// windows it hands to the desktop. Pages are outside input: a local page
// that pulls in one remote script must not read the user's files and post
// them away, and a page must not start the desktop's browser at will.
// Standard C++ only, so that every rule is tested by a table of cases
// without starting the engine; the host only asks these functions.
#pragma once

#include <string>
#include <string_view>

namespace browser {

// What a request is for, as far as the rules care.
enum class TRequestKind {
    MainFrame, // the page itself
    SubFrame,  // a frame, or the content of an object or embed
    Image,     // images and icons
    Media,     // sounds and films
    PlugIn,    // an object's or a plug-in's own request
    ServiceWorker, // a service worker's own script
    Other,     // scripts, style sheets, fonts, fetch, XMLHttpRequest, workers, ...
};

// What the download-control flags refuse.
struct TRequestFlags {
    bool blockImages = false;
    bool blockVideos = false;
    bool blockJava = false;
    bool blockObjects = false;
    bool offline = false; // no network at all
};

// True when the show may navigate to address, a full address: http, https
// and file only (a local page is then shown through the saver's own
// scheme). Anything else (javascript:, data:, another program's scheme) is
// skipped like a page that does not load.
bool MayNavigate(std::string_view address);

// True when the request for address (a full, percent-encoded address) is
// to be refused: every file address (local pages and what they load come
// through the saver's own scheme), every service worker's script (a service
// worker outlives its page: it would go on running and fetching while the
// page's copy, or the next page, shows), and what the flags refuse.
bool RefuseRequest(TRequestKind kind, std::string_view address, const TRequestFlags &flags);

// True when a new window that a page asks for goes to the desktop's
// browser: the host left it open, it is a web address, the user's own
// input asked for it, the page shown has not opened one already, and the
// show is not offline.
bool MayOpenNewWindow(bool cancelled, std::string_view address, bool userInitiated, int openedByThisPage,
                      bool offline);

} // namespace browser
