/*
 * Pure string logic for the watcher's idle time. It parses the optional seconds after --idle,
 * reads KDE's screen-lock time out of kscreenlockerrc text, and shortens a desktop's blank or lock
 * time so that the show comes first. Small helpers trim, lowercase and read digit-only numbers.
 * KdeScreenLockSeconds walks the file line by line and tracks whether it is inside the [Daemon]
 * group, so a later key of that group overrides an earlier one.
 */
#include "IdleTime.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace idle {

namespace {

std::string Trimmed(const std::string &text)
{
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    // For an all-space text, first reaches end and last reaches begin, so first < last is false
    // and an empty string comes back.
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A whole number written with digits only, no sign, no spaces.
std::optional<unsigned long> WholeNumber(const std::string &text)
{
    // The digit check refuses signs, spaces and an empty text before from_chars runs; from_chars
    // then refuses a value too large for unsigned long.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A KConfig boolean; none for a word it does not know (then the default
// holds, as in KDE itself).
std::optional<bool> KdeBoolean(const std::string &value)
{
    const std::string word = Lower(value);
    if (word == "true" || word == "on" || word == "yes" || word == "1")
        return true;
    if (word == "false" || word == "off" || word == "no" || word == "0")
        return false;
    return std::nullopt;
}

} // namespace

IdleArguments ParseIdleArguments(const std::vector<std::string> &afterIdle)
{
    IdleArguments result;
    if (afterIdle.empty())
        return result;
    if (afterIdle.size() > 1) {
        result.error = "--idle takes one number of seconds at most";
        return result;
    }
    const std::optional<unsigned long> seconds = WholeNumber(afterIdle[0]);
    // The bounds are checked on the unsigned long before the cast, so a huge number such as
    // 99999999999 is refused rather than wrapped into range.
    if (!seconds || *seconds < 1 || *seconds > kLongestIdleSeconds) {
        result.error = "--idle takes the idle time in whole seconds from 1 to " + std::to_string(kLongestIdleSeconds)
                       + ", not \"" + afterIdle[0] + "\"";
        return result;
    }
    result.seconds = static_cast<unsigned>(*seconds);
    return result;
}

unsigned KdeScreenLockSeconds(const std::string &configText)
{
    constexpr unsigned kDefaultMinutes = 5;
    unsigned minutes = kDefaultMinutes;
    bool autolock = true;
    bool inDaemon = false;
    std::istringstream lines(configText);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // "[Daemon]", with KConfig's flags ("[Daemon][$i]") allowed;
            // a subgroup ("[Daemon][Greeter]") is another group.
            std::string group = line;
            // flags > 0 keeps a line that begins with "[$" from being erased to nothing.
            // "[Daemon][$i]" becomes "[Daemon]", while "[Daemon][Greeter]" stays whole and so is
            // not the Daemon group.
            const std::size_t flags = group.find("[$");
            if (flags != std::string::npos && flags > 0)
                group.erase(flags);
            inDaemon = group == "[Daemon]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inDaemon || equals == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        // "Timeout[$i]" is the key with KConfig's flags; "Timeout[de]" a
        // translation, which these keys never have.
        const std::size_t bracket = key.find('[');
        if (bracket != std::string::npos) {
            if (key.compare(bracket, 2, "[$") != 0)
                continue;
            key.erase(bracket);
        }
        if (key == "Autolock") {
            if (const std::optional<bool> on = KdeBoolean(value))
                autolock = *on;
        } else if (key == "Timeout") {
            const std::optional<unsigned long> number = WholeNumber(value);
            // Clamped to a day's worth of minutes so that minutes * 60 stays within
            // kLongestIdleSeconds; for example, Timeout=100000 gives 1440 minutes, which is 86400
            // s. An unreadable value falls back to 5 minutes, and Timeout=0 gives 0, meaning
            // never.
            minutes = number ? static_cast<unsigned>(std::min<unsigned long>(*number, kLongestIdleSeconds / 60))
                             : kDefaultMinutes;
        }
    }
    return autolock ? minutes * 60 : 0;
}

unsigned ShowSecondsBefore(unsigned desktopSeconds)
{
    constexpr unsigned kLead = 60;
    if (desktopSeconds == 0)
        return 0;
    // Examples: 300 s gives 240, 120 gives 60 and 90 gives 45; 1 gives max(1, 0) = 1, so a nonzero
    // time never turns into 0, which would mean never.
    if (desktopSeconds >= 2 * kLead)
        return desktopSeconds - kLead;
    return std::max(1u, desktopSeconds / 2);
}

} // namespace idle
