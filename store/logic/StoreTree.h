// Work on a store's folders through their open handles only: no path is
// looked up again, no link is followed, nothing but regular files and
// folders is opened, and nothing waits on a FIFO or a device.
#pragma once

#include <string>
#include <vector>

namespace store {

// The names in the folder open at fd, less "." and "..". The folder's
// handle stays open and at its place.
std::vector<std::string> FolderNames(int fd);

// Copies the folder open at fromFd to name in toParentFd, whole: regular
// files and folders only (links, FIFOs, sockets and devices are left out),
// each file as much of it as there is when it is read. The copy is made
// beside name and then takes its place, replacing what was there. False
// where it could not be made; what was at name is then as it was.
bool CopyTree(int fromFd, int toParentFd, const std::string &name);

// Removes everything in the folder open at fd, the folder itself staying;
// links are removed, never followed. False where something stays.
bool EmptyFolder(int fd);

// Removes name in parentFd, a folder with all it holds or anything else.
bool RemoveEntry(int parentFd, const std::string &name);

// Sets every file below the folder open at fd to 0600 and every folder to
// 0700 (the user's own only; links are left alone).
void Tighten(int fd);

// Whether the folder open at fd holds something a disk cache cannot use:
// anything but regular files and folders, or a part that cannot be opened.
bool HasUnusableParts(int fd);

// Removes every link, FIFO, socket and device below the folder open at fd
// (links themselves, never what they point to): the engine makes none in a
// store, and would follow a link out of it or wait on a FIFO for ever. The
// number of entries removed.
int RemoveSpecialEntries(int fd);

// Whether name in folderFd is there but is no regular file (a folder, or
// anything RemoveSpecialEntries removes).
bool IsThereButNoFile(int folderFd, const std::string &name);

// Whether name in folderFd is an SQLite database that is damaged: not a
// database, or one that fails its quick check once its journal is rolled
// back. A database that is well, is not there, or cannot be judged now
// (busy) is not damaged.
bool DatabaseDamaged(int folderFd, const std::string &name);

} // namespace store
