// The rules of the pages' last good copies, free of Qt: which items get
// one, the file each is kept in, which copies go when the store is full,
// and the note of a copy's age.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace copies {

// Whether a list item is a web address (http or https), whose page may be
// out of reach: local pages need no copy.
bool IsWebAddress(const std::string &item);

// Whether the page shown is of the item's own site, so that its picture may
// be kept as the item's copy: both web addresses whose hosts are the same or
// of the same registrable domain by the Public Suffix List ("example.org"
// and "www.example.org", "a.example.co.uk" and "b.example.co.uk"), in any
// letter case, over http or https and on any port: the redirects sites make
// to their https address or their "www." name. A host that is an IP address,
// a public suffix itself or a single label ("localhost") matches only
// itself; a page elsewhere (a captive portal's login, a redirect to another
// site) never. Hosts are compared in their ASCII form: an address whose host
// is not ASCII matches nothing (convert it first, see copies/CopySite.h).
bool SameSite(const std::string &item, const std::string &shown);

// The host of a web address, lower case, without user, port or an IPv6
// address's brackets; empty for what is no web address.
std::string HostOf(const std::string &address);

// The registrable domain of an ASCII host name ("example.co.uk" of
// "www.example.co.uk"); empty for an IP address, a public suffix or a name
// not made of ASCII letters, digits, '-' and '.' alone.
std::string RegistrableDomain(const std::string &host);

// The file of an item's copy for a screen of width x height: a mark of the
// address (FNV-1a, 16 hex digits) and the size, "<mark>-<w>x<h>.png".
std::string CopyFileName(const std::string &item, int width, int height);

// Whether a file name is exactly one CopyFileName makes: 16 lower-case hex
// digits, '-', a width and a height in plain decimal (no sign, space or
// leading zero), ".png". The store touches no other.
bool IsCopyFileName(const std::string &name);

// Whether bytes are a whole PNG file: its signature, then chunks each within
// the file and with its checksum right, up to an IEND chunk that ends it. A
// copy cut short or damaged fails here, before any decoder sees it.
bool IsWholePng(const std::string &bytes);

struct TCopyFile {
    std::string name;
    uint64_t bytes = 0;
    int64_t lastShown = 0; // when it was written or last shown, in any unit
};

// The files to remove so that at most maxCount files of at most maxBytes in
// all are left: the least recently shown first.
std::vector<std::string> CopiesToRemove(std::vector<TCopyFile> files, size_t maxCount, uint64_t maxBytes);

// The quiet note a copy carries, from when it was taken and the time now,
// in local time: "copy of 14:05" the same day, "copy of yesterday", "copy of
// 3 Dec" earlier in the year, "copy of 3 Dec 2025" before.
std::string AgeNote(std::time_t copied, std::time_t now);

} // namespace copies
