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

// Whether the page shown is of the item's own site (scheme, host and port
// alike, the host in any letter case): a copy never holds a page of a site
// the list does not name, as after a redirect elsewhere.
bool SameSite(const std::string &item, const std::string &shown);

// The file of an item's copy for a screen of width x height: a mark of the
// address (FNV-1a, 16 hex digits) and the size, "<mark>-<w>x<h>.png".
std::string CopyFileName(const std::string &item, int width, int height);

// Whether a file name is one CopyFileName makes (the store touches no other).
bool IsCopyFileName(const std::string &name);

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
