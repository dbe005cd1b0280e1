/*
 * Applies the copy rules to plain strings. HostOf takes a lower-case host out of an http or https
 * address, and SameSite compares two hosts directly or by the registrable domain that libpsl
 * gives. CopyFileName and IsCopyFileName make and recognise the store's file names, and IsWholePng
 * walks a PNG's chunks and checks each checksum before any decoder sees the bytes. CopiesToRemove
 * picks files to drop by recency against a count and a byte budget, and AgeNote turns two times
 * into a short local-time note. The only shared state is the suffix list and the CRC table, each
 * built once on first use.
 */
#include "CopyRules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <libpsl.h>

namespace copies {

namespace {

std::string Lower(std::string text)
{
    // Each byte goes to std::tolower as unsigned char, so a byte of 0x80 or above is never passed
    // as a negative value.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWith(const std::string &text, const char *prefix)
{
    // rfind from position 0 can match only at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

bool IsAsciiHostName(const std::string &host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// A host that browsers read as an IPv4 address: its last label is a number
// (decimal, or hex as "0x7f").
bool IsIpv4Host(const std::string &host)
{
    std::string last = host;
    if (!last.empty() && last.back() == '.')
        last.pop_back();
    // The last label, after one trailing dot is dropped: "10.0.0.1." gives "1", and "example.com"
    // gives "com".
    last = last.substr(last.rfind('.') == std::string::npos ? 0 : last.rfind('.') + 1);
    // Any last label that begins "0x" counts, so "a.0x7f" is taken as an IPv4 host and gets no
    // registrable domain.
    if (StartsWith(last, "0x"))
        return true;
    return !last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The Public Suffix List the system has: the newest of libpsl's own copy and
// the publicsuffix package's; none where neither is there, and then every
// host matches only itself.
const psl_ctx_t *SuffixList()
{
    // Built once, on the first call; every later call returns the same pointer.
    static const psl_ctx_t *const list = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

std::string HostOf(const std::string &address)
{
    const std::string lower = Lower(address);
    size_t start = 0;
    if (StartsWith(lower, "http://"))
        start = 7;
    else if (StartsWith(lower, "https://"))
        start = 8;
    else
        return std::string();
    // Browsers read a backslash in a web address as a slash.
    const size_t end = lower.find_first_of("/?#\\", start);
    std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (StartsWith(authority, "[")) {
        const size_t bracket = authority.find(']');
        // "[::1]:8080" gives "::1"; a bracket that is never closed gives an empty host.
        return bracket == std::string::npos ? std::string() : authority.substr(1, bracket - 1);
    }
    // The port is cut at the first colon: "example.com:8080" gives "example.com".
    return authority.substr(0, authority.find(':'));
}

std::string RegistrableDomain(const std::string &host)
{
    // These checks come first, so names outside ASCII letters, digits, '-' and '.' and numeric
    // hosts never reach libpsl.
    if (!IsAsciiHostName(host) || IsIpv4Host(host) || !SuffixList())
        return std::string();
    const char *domain = psl_registrable_domain(SuffixList(), host.c_str());
    return domain ? std::string(domain) : std::string();
}

namespace {

uint64_t Fnv1a64(const std::string &bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

bool IsWebAddress(const std::string &item)
{
    return !HostOf(item).empty();
}

bool SameSite(const std::string &item, const std::string &shown)
{
    const std::string host = HostOf(item);
    const std::string shownHost = HostOf(shown);
    if (host.empty() || shownHost.empty())
        return false;
    // Not ASCII: not in the form the names are compared in.
    const auto ascii = [](const std::string &name) {
        return std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; });
    };
    if (!ascii(host) || !ascii(shownHost))
        return false;
    // Equal hosts match even where RegistrableDomain is empty, which is how "localhost" or an IP
    // address matches itself.
    if (host == shownHost)
        return true;
    const std::string domain = RegistrableDomain(host);
    // "a.example.co.uk" and "b.example.co.uk" both give "example.co.uk"; two empty domains never
    // count as equal.
    return !domain.empty() && domain == RegistrableDomain(shownHost);
}

std::string CopyFileName(const std::string &item, int width, int height)
{
    char name[64];
    // 64 bytes are ample: 16 digits, '-', two ints of at most 11 characters each, 'x' and ".png"
    // make 44.
    std::snprintf(name, sizeof name, "%016llx-%dx%d.png", static_cast<unsigned long long>(Fnv1a64(item)), width,
                  height);
    return name;
}

bool IsCopyFileName(const std::string &name)
{
    // "<16 lower-case hex digits>-<width>x<height>.png", nothing more.
    constexpr size_t kMark = 16;
    // At most six digits, so widths and heights up to 999999 are accepted.
    constexpr size_t kMostDigits = 6;
    if (name.size() < kMark + 1 || name[kMark] != '-')
        return false;
    if (!std::all_of(name.begin(), name.begin() + kMark,
                     [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return false;
    size_t at = kMark + 1;
    // A positive number in plain decimal, followed by end.
    const auto number = [&](char end) {
        const size_t first = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9')
            ++at;
        const size_t digits = at - first;
        // A first digit of '0' rejects both leading zeros and a plain "0".
        if (digits == 0 || digits > kMostDigits || name[first] == '0' || at >= name.size() || name[at] != end)
            return false;
        ++at;
        return true;
    };
    // "0123456789abcdef-1920x1080.png" passes; "...-01920x1080.png" and "...-1920x1080.png.new"
    // fail.
    return number('x') && number('.') && name.compare(at, std::string::npos, "png") == 0;
}

namespace {

uint32_t Crc32(const unsigned char *bytes, size_t size)
{
    static const auto table = [] {
        std::array<uint32_t, 256> values {};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    // The register starts all ones and is inverted at the end, as PNG's chunk checksums expect.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

uint32_t BigEndian32(const unsigned char *bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

} // namespace

bool IsWholePng(const std::string &bytes)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    // A file shorter than eight bytes compares unequal here and fails.
    if (bytes.compare(0, 8, kSignature, 8) != 0)
        return false;
    size_t at = 8;
    // Each chunk: length, type, data, checksum of type and data.
    while (bytes.size() - at >= 12) {
        const uint64_t length = BigEndian32(data + at);
        // The length is checked against the bytes left before it is added, so a huge length cannot
        // carry at past the end.
        if (length > bytes.size() - at - 12)
            return false;
        const unsigned char *type = data + at + 4;
        if (Crc32(type, 4 + length) != BigEndian32(type + 4 + length))
            return false;
        at += 12 + length;
        // IEND must end the file exactly: any byte after it fails.
        if (std::memcmp(type, "IEND", 4) == 0)
            return at == bytes.size();
    }
    // Running out of bytes before an IEND chunk fails.
    return false;
}

std::vector<std::string> CopiesToRemove(std::vector<TCopyFile> files, size_t maxCount, uint64_t maxBytes)
{
    // The most recently shown first: they stay while they fit.
    std::stable_sort(files.begin(), files.end(),
                     [](const TCopyFile &a, const TCopyFile &b) { return a.lastShown > b.lastShown; });
    std::vector<std::string> removed;
    size_t kept = 0;
    uint64_t keptBytes = 0;
    for (const TCopyFile &file : files) {
        // A file that does not fit is removed, yet a smaller, older one may still be kept: with
        // 100 bytes allowed and files of 60, 50 and 30 bytes from newest to oldest, 60 and 30 stay
        // and 50 goes.
        if (kept < maxCount && keptBytes + file.bytes <= maxBytes) {
            ++kept;
            keptBytes += file.bytes;
        } else {
            removed.push_back(file.name);
        }
    }
    return removed;
}

std::string AgeNote(std::time_t copied, std::time_t now)
{
    std::tm then {};
    std::tm today {};
    localtime_r(&copied, &then);
    localtime_r(&now, &today);
    char text[64];
    if (then.tm_year == today.tm_year && then.tm_yday == today.tm_yday) {
        std::strftime(text, sizeof text, "copy of %H:%M", &then);
        return text;
    }
    // Yesterday: the day before today, across the turn of a year too.
    std::tm dayBefore = today;
    // mktime carries a day of 0 into the month before and recomputes tm_yday and tm_year, so 1
    // January gives 31 December of the year before; noon, with tm_isdst -1, keeps a
    // daylight-saving shift from moving it to another day.
    dayBefore.tm_mday -= 1;
    dayBefore.tm_hour = 12;
    dayBefore.tm_isdst = -1;
    std::mktime(&dayBefore);
    if (then.tm_year == dayBefore.tm_year && then.tm_yday == dayBefore.tm_yday)
        return "copy of yesterday";
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (then.tm_year == today.tm_year)
        std::snprintf(text, sizeof text, "copy of %d %s", then.tm_mday, kMonths[then.tm_mon]);
    else
        std::snprintf(text, sizeof text, "copy of %d %s %d", then.tm_mday, kMonths[then.tm_mon], then.tm_year + 1900);
    return text;
}

} // namespace copies
