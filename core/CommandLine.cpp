#include "CommandLine.h"

#include "util/TextUtils.h"

int32_t SaverMode = smSettings;
uint32_t ParentWindow = 0;
uint32_t PreviousForegroundWindow = 0;

void ParseCommandLine(const std::vector<std::string> &arguments, ForegroundWindowQuery foregroundWindow)
{
    SaverMode = smSettings;
    if (arguments.empty())
        return;
    // The first character (a slash or a hyphen) is dropped unseen.
    const std::string first = util::AsciiUpper(arguments[0]);
    if (first.size() < 2)
        return; // no letter: the settings dialog
    const bool hasWindow = arguments.size() >= 2;
    switch (first[1]) {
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
