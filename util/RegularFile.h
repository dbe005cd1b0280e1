// Reading the files a saver is made of (its settings, Internet shortcuts, the
// readme) without ever blocking: a FIFO or a device where a file is expected
// would otherwise hold the program, and with it the one-copy lock, forever.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// What reading a file gave.
struct FileContents {
    enum class Outcome {
        Read,       // bytes holds the file (up to the limit asked for)
        Missing,    // no such file: an empty file for every reader
        NotRegular, // a folder, FIFO, device or socket; never opened
        Failed,     // it exists but could not be read; error says why
    };
    Outcome outcome = Outcome::Missing;
    int error = 0;     // errno of a failed open or read
    bool cut = false;  // the file holds more than the limit
    std::string bytes;

    // Why the file could not be read, for a message; empty when it was read
    // or is missing.
    std::string Reason() const;
};

// Reads up to maxBytes of the regular file at path (links followed). Special
// files are not opened; a file swapped for one between the check and the
// open is opened without blocking and then refused.
FileContents ReadRegularFile(const std::string &path, size_t maxBytes);

// True when path names a regular file (links followed). Asking never blocks.
bool IsRegularFile(const std::string &path);

} // namespace util
