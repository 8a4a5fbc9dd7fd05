// Real files for tests: a fresh folder per use, removed with everything in it,
// and plain reads and writes that go around the code under test.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "model/byte_fields.h"

namespace quorvel::testing {

// A new, uniquely named folder under the system's temporary folder; two runs
// at once never share one. Removed with its content on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    // File names of the entries, as UTF-8, without the folder.
    std::set<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
Bytes file_bytes(const std::filesystem::path& path);

// Creates or replaces the file; throws std::runtime_error when it cannot.
void put_file(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace quorvel::testing
