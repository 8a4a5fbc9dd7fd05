// The version information of both programs, read back with the system's own
// version functions as Explorer's Properties reads it: it must carry CMake's
// name, version and copyright, and quorvel-cli --version must print the same.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "tests/ui_win/driver_win.h"

namespace quorvel::testing {
namespace {

// The whole VERSIONINFO block of exe; empty when it has none.
std::vector<char> version_block(const std::filesystem::path& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) {
        return {};
    }
    return block;
}

// A value of the US English, Unicode string table; empty when missing.
std::wstring string_value(std::vector<char>& block, const std::wstring& name) {
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    void* value = nullptr;
    UINT units = 0;
    if (block.empty() || !VerQueryValueW(block.data(), key.c_str(), &value, &units)) {
        return {};
    }
    const auto* text = static_cast<const wchar_t*>(value);
    return std::wstring(text, wcsnlen(text, units));
}

// "major.minor.patch.build" from the fixed part, which Explorer shows as the file version.
std::wstring fixed_version(std::vector<char>& block) {
    void* value = nullptr;
    UINT bytes = 0;
    if (block.empty() || !VerQueryValueW(block.data(), L"\\", &value, &bytes) ||
        bytes < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

std::wstring wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

TEST(VersionInfo, BothProgramsCarryTheProjectsNameVersionAndCopyright) {
    struct Case {
        const char* path;
        std::wstring file_name;
        std::wstring description;
    };
    const Case cases[] = {
        {QUORVEL_EXE_PATH, L"quorvel.exe", L"Quorvel"},
        {QUORVEL_CLI_PATH, L"quorvel-cli.exe", L"Quorvel command line"},
    };
    const std::wstring version = wide(QUORVEL_VERSION);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<char> block = version_block(c.path);
        ASSERT_FALSE(block.empty()) << "no version information";
        EXPECT_EQ(string_value(block, L"ProductName"), L"Quorvel");
        EXPECT_EQ(string_value(block, L"FileDescription"), c.description);
        EXPECT_EQ(string_value(block, L"OriginalFilename"), c.file_name);
        EXPECT_EQ(string_value(block, L"LegalCopyright"), wide(QUORVEL_COPYRIGHT));
        EXPECT_EQ(string_value(block, L"ProductVersion"), version);
        EXPECT_EQ(string_value(block, L"FileVersion"), version);
        EXPECT_EQ(fixed_version(block), version + L".0");
    }
}

TEST(VersionInfo, CliVersionOptionPrintsTheResourcesVersion) {
    std::vector<char> block = version_block(QUORVEL_CLI_PATH);
    const std::wstring product_version = string_value(block, L"ProductVersion");
    ASSERT_FALSE(product_version.empty()) << "no version information";
    const std::string output =
        output_of(L"\"" + std::filesystem::path(QUORVEL_CLI_PATH).wstring() + L"\" --version");
    const std::string expected = "quorvel-cli " + std::string(QUORVEL_VERSION);
    EXPECT_TRUE(output == expected + "\n" || output == expected + "\r\n")
        << "got \"" << output << "\"";
    EXPECT_EQ(wide(QUORVEL_VERSION), product_version);
}

}  // namespace
}  // namespace quorvel::testing
