// A saver folder in a scratch folder: the program "Web Saver" (only its
// path matters here), its settings file beside it, and a builder folder
// named by a machine-wide config file.
#pragma once

#include "TestSupport.h"
#include "core/BrixScreensaverClass.h"

#include "util/TextUtils.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// saved without the lines of the keys that original lacks, which a save
// adds: with every other byte of saved, for a comparison with original.
inline std::string WithoutAddedKeys(const std::string &saved, const std::string &original)
{
    const auto keyName = [](std::string_view line) {
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.empty() || line.front() == ';' || line.front() == '[')
            return std::string();
        return std::string(util::TrimBlanks(line.substr(0, equals)));
    };
    const auto lines = [](const std::string &text) {
        std::vector<std::string> list;
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
            list.push_back(text.substr(start, end - start));
            start = end;
        }
        return list;
    };
    std::vector<std::string> known;
    for (const std::string &line : lines(original))
        known.push_back(keyName(line));
    std::string kept;
    for (const std::string &line : lines(saved)) {
        const std::string name = keyName(line);
        if (name.empty() || std::find(known.begin(), known.end(), name) != known.end())
            kept += line;
    }
    return kept;
}

} // namespace testsupport

class SaverFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedConfigDirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
        setenv("XDG_CONFIG_DIRS", (folder / "xdg").c_str(), 1);
        // The user's own settings live here, never in the real home.
        m_savedConfigHome = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
        testsupport::WriteFile(folder / "xdg/Orlenta/VantixPro.conf", "[Builder]\nFolder=" + builder() + "\n");
        util::SetProgramFilePath(program());
        SettingsFile.reset();
        SaverSetting = TSaverSetting();
    }

    void TearDown() override
    {
        if (m_savedConfigDirs.empty())
            unsetenv("XDG_CONFIG_DIRS");
        else
            setenv("XDG_CONFIG_DIRS", m_savedConfigDirs.c_str(), 1);
        if (m_savedConfigHome.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", m_savedConfigHome.c_str(), 1);
        SettingsFile.reset();
    }

    std::string program() const { return folder / "saver/Web Saver"; }
    std::string settingsPath() const { return folder / "saver/Web Saver.002"; }
    std::string builder() const { return folder / "builder/"; }
    std::string configHome() const { return folder / "config"; }
    std::string userSettingsPath() const { return folder / "config/websaver/Web Saver.002"; }

    // Writes the settings file and runs the start-up load.
    void Load(const std::string &settings)
    {
        testsupport::WriteFile(settingsPath(), settings);
        LoadSaverData();
    }

    testsupport::TempFolder folder;

private:
    std::string m_savedConfigDirs;
    std::string m_savedConfigHome;
};
