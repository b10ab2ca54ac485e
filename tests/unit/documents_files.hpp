// A scratch folder for tests that need real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace documents_test {

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-test-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        // Gives the owner full rights again so that the removal can go through. Both calls take an
        // error_code, which keeps the destructor from throwing.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned. Parent folders must exist already.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    std::string dir_;
};

}  // namespace documents_test
