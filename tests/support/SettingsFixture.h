// A saver folder in a scratch folder: the program "Web Saver" (only its
// path matters here), its settings file beside it, and a builder folder
// named by a machine-wide config file.
#pragma once

#include "TestSupport.h"
#include "core/BrixScreensaverClass.h"

#include <cstdlib>
#include <gtest/gtest.h>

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
