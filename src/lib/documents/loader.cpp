#include "lib/documents/loader.hpp"

#include "framework/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/documents/paths.hpp"
#include "lib/documents/text.hpp"

namespace quorvale {
namespace {

[[noreturn]] void fail_os(int error) {
    throw framework::CommandError(framework::os_error_text(error));
}

bool has_document_extension(const std::string& path) {
    const auto ext = lower_extension(path);
    return ext == "md" || ext == "markdown" || ext == "txt";
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads at most kMaxDocumentBytes + 1 bytes: enough to tell a file that is
// too large without reading it whole.
std::string read_bounded(const std::string& path) {
    struct stat info;
    // The kind is checked before opening: opening a FIFO or a device could
    // block or act on the device.
    if (::stat(path.c_str(), &info) != 0) fail_os(errno);
    if (!S_ISREG(info.st_mode)) throw framework::CommandError("Not a regular file");

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) fail_os(errno);
    // The path may have been swapped for something else since the stat.
    if (::fstat(file.get(), &info) != 0) fail_os(errno);
    if (!S_ISREG(info.st_mode)) throw framework::CommandError("Not a regular file");

    constexpr std::size_t limit = kMaxDocumentBytes + 1;
    std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string bytes;
    // One byte beyond the stated size, so that the end shows without a regrow.
    bytes.resize(std::min(expected + 1, limit));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() >= limit) break;
            bytes.resize(std::min(bytes.size() * 2 + 4096, limit));  // the file grew meanwhile
        }
        ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail_os(errno);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

framework::Json to_json(const OpenedFile& file) {
    return framework::Json{{"name", file.name}, {"content", file.content}, {"path", file.path}};
}

void LoadedPaths::insert(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.try_emplace(path_key(path), path);
}

bool LoadedPaths::contains(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return paths_.count(path_key(path)) != 0;
}

bool LoadedPaths::replace(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(path_key(from));
    if (it == paths_.end()) return false;
    paths_.erase(it);
    paths_.insert_or_assign(path_key(to), to);
    return true;
}

std::size_t LoadedPaths::size() const {
    std::lock_guard lock(mutex_);
    return paths_.size();
}

OpenedFile load_document_file(const std::string& path) {
    if (!has_document_extension(path)) throw framework::CommandError("Expected .md, .markdown or .txt");
    // The page names a file by its path as JSON text for everything after
    // opening (refresh, positions, renaming): a path that is not UTF-8
    // cannot come back intact, so such a file is not opened at all.
    if (!is_valid_utf8(path)) throw framework::CommandError(kNameNotUtf8);
    std::string content = decode_document_text(read_bounded(path));
    OpenedFile file{utf8_lossy(*path_file_name(path)), std::move(content), utf8_lossy(path)};
    LOADED_PATHS.insert(path);
    return file;
}

framework::Json open_recent_file_body(framework::App&, const framework::Invocation& invocation) {
    std::string path = invocation.arg_string("path");
    if (!is_absolute_path(path)) throw framework::CommandError("Expected an absolute path");
    return to_json(load_document_file(path));
}

}  // namespace quorvale
