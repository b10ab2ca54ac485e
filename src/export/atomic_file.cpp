/*
 * Writes the bytes to a hidden sibling of the target, flushes them to disk and only then renames
 * it into place. The sibling matters because a rename swaps a file in one step only within one
 * file system. temp_name picks its name, write_all fills it, and each failure after the open
 * unlinks it and returns the system's text.
 */
#include "export/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "framework/text.hpp"

namespace quorvale {

namespace {

std::string temp_name(const std::string& base) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string suffix;
    for (std::uint64_t n = random(), i = 0; i < 12; ++i, n >>= 4) suffix += kDigits[n & 15];
    return "." + base + "." + suffix + ".part";
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than it is given, so the loop drops what was taken and goes
        // on with the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    // An existing target keeps its permissions; a new file gets the usual ones.
    struct stat existing {};
    const bool had_target = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = folder / temp_name(target.filename().string());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL refuses a name already in use; only that earns another name, up to eight in all.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return framework::os_error_text(errno);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        return framework::os_error_text(code);
    };
    if (had_target) (void)::fchmod(fd, existing.st_mode & 07777);
    // errno is read here as the argument, before the close and unlink in fail can change it.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return framework::os_error_text(code);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return framework::os_error_text(code);
    }
    return std::nullopt;
}

}  // namespace quorvale
