// Replacing a file's contents all at once, so that a failure leaves the old
// file as it was.
#pragma once

#include <stdexcept>
#include <string>

namespace util {

// A write that did not happen; what() names the file and the reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes bytes to a temporary file in the target's folder, flushes it to disk
// and renames it over the target. The new file keeps the old one's
// permissions; a path that is a symbolic link is written through to the
// link's target, so the link stays. A file that the user may not write is
// refused as the system would refuse an ordinary write. Throws FileWriteError.
void WriteFileAtomically(const std::string &path, const std::string &bytes);

// Follows symbolic links from path to the file they finally name (which need
// not exist yet).
std::string ResolveLinks(const std::string &path);

} // namespace util
