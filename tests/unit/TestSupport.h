// A scratch folder per test, removed afterwards, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace testsupport {

// Each instance makes a fresh folder under the system temp folder and deletes it, with everything
// inside, when destroyed. Copying is deleted so the folder is removed only once.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "websaver-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place and creates the folder, so the pattern must be a
        // writable copy.
        m_path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Owner permissions are added back first, so remove_all can enter and delete folders a
        // test left unreadable. Errors are ignored because a destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // The folder, ending with "/".
    std::string path() const { return m_path.string() + "/"; }
    // A plain string join: folder / "web/a.url" gives path() + "web/a.url", so a name may include
    // subfolders.
    std::string operator/(const std::string &name) const { return path() + name; }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    // Missing parent folders are created first, so a nested path works in a fresh folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
