#include "CommandLine.h"

#include "util/TextUtils.h"

#include <charconv>
#include <cstdio>
#include <string_view>

int32_t SaverMode = smSettings;
uint32_t ParentWindow = 0;
uint32_t PreviousForegroundWindow = 0;
uint32_t HostWindow = 0;

namespace {

// The run letter of the first argument: its second character, upper case;
// 0 when there is none.
char RunLetter(const std::vector<std::string> &arguments)
{
    if (arguments.empty() || arguments[0].size() < 2)
        return 0;
    return util::AsciiUpper(arguments[0].substr(1, 1))[0];
}

bool SelectsShow(char letter)
{
    return letter != 0 && letter != 'A' && letter != 'C' && letter != 'P';
}

// An X11 window id as xscreensaver writes it ("0x400008") or in decimal;
// 0 for anything else, the whole text being the number.
uint32_t ParseWindowId(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return 0;
    return id;
}

} // namespace

void ParseCommandLine(const std::vector<std::string> &arguments, ForegroundWindowQuery foregroundWindow)
{
    SaverMode = smSettings;
    // The first character (a slash or a hyphen) is dropped unseen.
    const char letter = RunLetter(arguments);
    if (letter == 0)
        return; // no argument, or no letter: the settings dialog
    const bool hasWindow = arguments.size() >= 2;
    switch (letter) {
    case 'A':
        if (hasWindow) {
            SaverMode = smChangePassword;
            ReadParentWindow(arguments);
        }
        break;
    case 'C':
        SaverMode = smConfigure;
        break;
    case 'P':
        if (hasWindow) {
            SaverMode = smPreview;
            ReadParentWindow(arguments);
        }
        break;
    default:
        SaverMode = smFullScreen;
        PreviousForegroundWindow = foregroundWindow ? foregroundWindow() : 0;
        break;
    }
}

void ReadParentWindow(const std::vector<std::string> &arguments)
{
    int32_t window = 0;
    if (arguments.size() < 2 || !util::TryStrToInt(arguments[1], window))
        window = 0;
    ParentWindow = static_cast<uint32_t>(window);
}

uint32_t ReadHostWindow(const std::vector<std::string> &arguments, const char *xscreensaverWindow)
{
    if (!SelectsShow(RunLetter(arguments)))
        return 0;
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-window-id" || arguments[i] == "--window-id") {
            if (const uint32_t id = ParseWindowId(arguments[i + 1]))
                return id;
        }
    }
    return xscreensaverWindow ? ParseWindowId(xscreensaverWindow) : 0;
}

std::string InstanceGuardName(uint32_t hostWindow)
{
    const std::string session = kLockNamePrefix;
    if (hostWindow == 0)
        return session;
    char window[16];
    std::snprintf(window, sizeof window, "0x%x", static_cast<unsigned>(hostWindow));
    return session + "-window-" + window;
}
