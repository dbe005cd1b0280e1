// Whether the page a browser shows may be kept as a list item's copy: the
// rule of copies/logic (the same site: the same host or registrable domain,
// over http or https), with both addresses' host names first put in their
// ASCII form, as the engine reports them ("xn--bcher-kva.example" for
// "bücher.example").
#pragma once

#include <string>

namespace copies {

// address with its host name in ASCII (IDNA) form; empty where it is no
// valid address.
std::string AsciiAddress(const std::string &address);

// Whether the page shown at shown may be kept as item's copy.
bool MayKeepAsCopy(const std::string &item, const std::string &shown);

} // namespace copies
