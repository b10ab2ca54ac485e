#include "lib/migration.hpp"

#include "framework/folders.hpp"
#include "framework/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

namespace quorvale {

namespace fs = std::filesystem;

namespace {

const char* const kFormerId = "app.brisel.reader";
const char* const kCurrentId = "app.quorvale.reader";
const char* const kMarker = "EBWebView";
const char* const kLogName = "quorvale-migration.log";

std::string os_error(int code) { return framework::os_error_text(code); }

std::string os_error(const std::error_code& ec) { return os_error(ec.value()); }

// Present: anything there, following links; a dangling link counts as absent.
std::optional<std::string> marker_present(const fs::path& marker, bool& present) {
    std::error_code ec;
    fs::file_status status = fs::status(marker, ec);
    if (status.type() == fs::file_type::not_found) {
        present = false;
        return std::nullopt;
    }
    if (ec) return os_error(ec);
    present = true;
    return std::nullopt;
}

fs::path staging_folder(const fs::path& base) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    unsigned long long stamp = nanos < 0 ? 0ULL : static_cast<unsigned long long>(nanos);
    return base / (".quorvale-migration-" + std::to_string(static_cast<unsigned>(::getpid())) + "-" +
                   std::to_string(stamp));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void report(const fs::path& base, const std::string& error, std::ostream& err) {
    std::string line = "Quorvale profile migration failed: " + error + "\n";
    err << line << std::flush;
    int fd = ::open((base / kLogName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

StepError migrate(const fs::path& base) {
    const fs::path former = base / kFormerId;
    const fs::path current = base / kCurrentId;
    const fs::path current_marker = current / kMarker;

    bool present = false;
    if (auto error = marker_present(current_marker, present)) return error;
    if (present) return std::nullopt;
    if (auto error = marker_present(former / kMarker, present)) return error;
    if (!present) return std::nullopt;

    const fs::path staging = staging_folder(base);
    if (::mkdir(staging.c_str(), 0755) != 0) return os_error(errno);

    auto abandon = [&](std::string error) -> StepError {
        remove_quietly(staging);
        return error;
    };

    if (auto error = copy_dir_recursive(former, staging)) return abandon(*error);
    std::error_code ec;
    fs::create_directories(current, ec);
    if (ec) return abandon(os_error(ec));

    fs::directory_iterator it(staging, ec);
    if (ec) return abandon(os_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return abandon(os_error(ec));
        const fs::path name = it->path().filename();
        if (name == kMarker) continue;
        if (auto error = copy_entry(staging / name, current / name)) return abandon(*error);
    }
    if (ec) return abandon(os_error(ec));

    // Another launch may have finished its own move meanwhile.
    if (auto error = marker_present(current_marker, present)) return abandon(*error);
    if (present) {
        remove_quietly(staging);
        return std::nullopt;
    }
    // The marker moves last: its presence means the migration is complete.
    if (auto error = rename_path(staging / kMarker, current_marker)) return abandon(*error);
    remove_quietly(staging);
    return std::nullopt;
}

}  // namespace

void migrate_legacy_profile() {
    auto base = framework::local_app_data_dir();
    if (!base) {
        std::cerr << "Quorvale profile migration: LOCALAPPDATA is unavailable\n";
        return;
    }
    migrate_legacy_profile_in(*base, std::cerr);
}

void migrate_legacy_profile_in(const fs::path& base, std::ostream& err) {
    StepError error;
    try {
        error = migrate(base);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (error) report(base, *error, err);
}

StepError copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return os_error(ec);
    fs::directory_iterator it(source, ec);
    if (ec) return os_error(ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return os_error(ec);
        const fs::path name = it->path().filename();
        if (auto error = copy_entry(source / name, target / name)) return error;
    }
    if (ec) return os_error(ec);
    return std::nullopt;
}

StepError copy_entry(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::file_status own = fs::symlink_status(source, ec);
    if (ec) return os_error(ec);
    switch (own.type()) {
        case fs::file_type::directory:
            return copy_dir_recursive(source, target);
        case fs::file_type::regular:
            break;
        default:
            // Links, and FIFOs, sockets and devices, which a copy would hang on or misread.
            return std::string(kLinkRefused);
    }
    fs::file_status there = fs::symlink_status(target, ec);
    if (there.type() != fs::file_type::not_found) {
        if (ec) return os_error(ec);
        return std::nullopt;  // what the current folder has already stays untouched
    }
    fs::copy_file(source, target, ec);
    if (ec) return os_error(ec);
    return std::nullopt;
}

StepError rename_path(const fs::path& source, const fs::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0) return os_error(errno);
    return std::nullopt;
}

}  // namespace quorvale
