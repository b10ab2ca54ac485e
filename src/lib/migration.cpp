/*
 * Copies a profile from its former folder to the current one, once, and returns a lock on the
 * former folder. The whole profile is first copied into a staging folder beside both, its entries
 * are then merged into the current folder, and the `kMarker` folder is moved in by rename. A
 * marker file written at the end stops later starts from repeating this. Steps return an error
 * text or nothing; an error drops the staging folder, is reported and does not stop the launch.
 * The former folder is only read, so it survives a failure.
 */
#include "lib/migration.hpp"

#include "framework/folders.hpp"
#include "framework/text.hpp"

#include <fcntl.h>
#include <sys/file.h>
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
    // Tested before `ec`, which may be set for a missing path too; absence is an answer here, not
    // an error. On a real error `present` is left as it was.
    if (status.type() == fs::file_type::not_found) {
        present = false;
        return std::nullopt;
    }
    if (ec) return os_error(ec);
    present = true;
    return std::nullopt;
}

// Placed directly in `base` so that the later renames stay within one file system, as rename can't
// cross into another. The process id and the time keep two attempts apart.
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

// The log is best effort: if it can't be opened or written, the line on `err` is all there is.
// `O_APPEND` adds to earlier reports instead of overwriting them.
void report(const fs::path& base, const std::string& error, std::ostream& err) {
    std::string line = "Quorvale profile migration failed: " + error + "\n";
    err << line << std::flush;
    int fd = ::open((base / kLogName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Takes the former folder's lock: exclusive to migrate, else shared once
// whoever holds it is done. False when another instance holds it.
StepError lock_former(const fs::path& former, ProfileLock& lock, bool& exclusive) {
    const int fd = ::open(former.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    // Handed over at once, so the descriptor is closed on the error returns below as well.
    lock = ProfileLock(fd);
    exclusive = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (exclusive) return std::nullopt;
    if (errno != EWOULDBLOCK) return os_error(errno);
    // Waits while another process holds the lock exclusively; shared holders don't block it. A
    // signal may interrupt the wait, so EINTR just tries again.
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) return os_error(errno);
    }
    return std::nullopt;
}

// The file stays empty, since only its presence is tested.
StepError write_migrated_marker(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return os_error(errno);
    ::close(fd);
    return std::nullopt;
}

StepError migrate(const fs::path& base, ProfileLock& lock) {
    const fs::path former = base / kFormerId;
    const fs::path current = base / kCurrentId;
    const fs::path current_marker = current / kMarker;

    bool present = false;
    if (auto error = marker_present(current / kMigratedMarker, present)) return error;
    // This return and the next leave `lock` empty: nothing is left to migrate, so the former
    // folder isn't locked.
    if (present) return std::nullopt;
    if (auto error = marker_present(former / kMarker, present)) return error;
    if (!present) return std::nullopt;

    // One launch at a time, and never while an instance runs on the profile:
    // the next start without one tries again.
    bool exclusive = false;
    if (auto error = lock_former(former, lock, exclusive)) return error;
    if (!exclusive) return std::nullopt;

    const fs::path staging = staging_folder(base);
    // Unlike `create_directories`, mkdir fails when the name exists, so a folder made by someone
    // else is neither filled nor removed by `abandon`.
    if (::mkdir(staging.c_str(), 0755) != 0) return os_error(errno);

    auto abandon = [&](std::string error) -> StepError {
        remove_quietly(staging);
        return error;
    };

    // A link or special file anywhere in the former folder fails this copy, before the current
    // folder has been touched.
    if (auto error = copy_dir_recursive(former, staging)) return abandon(*error);
    std::error_code ec;
    fs::create_directories(current, ec);
    if (ec) return abandon(os_error(ec));

    fs::directory_iterator it(staging, ec);
    if (ec) return abandon(os_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return abandon(os_error(ec));
        const fs::path name = it->path().filename();
        // Left out of the merge because it moves as one piece below; merging would mix its files
        // with those of a profile already there.
        if (name == kMarker) continue;
        if (auto error = copy_entry(staging / name, current / name)) return abandon(*error);
    }
    // A failed increment turns the iterator into the end, so the loop just stops; without this
    // test a partial listing would pass as complete.
    if (ec) return abandon(os_error(ec));

    // A profile folder here without the completion marker is the engine's,
    // made on a start after a failed attempt: it makes way for the former one.
    const fs::file_type there = fs::symlink_status(current_marker, ec).type();
    // `none` means the status could not be read, which differs from `not_found`, where there is
    // nothing to move aside.
    if (there == fs::file_type::none) return abandon(os_error(ec));
    if (there != fs::file_type::not_found) {
        // Moved into the staging folder, so the cleanup below deletes it along with the rest.
        if (auto error = rename_path(current_marker, staging / "replaced")) return abandon(*error);
    }
    if (auto error = rename_path(staging / kMarker, current_marker)) return abandon(*error);
    remove_quietly(staging);
    // Written last: its presence means the migration is complete.
    return write_migrated_marker(current / kMigratedMarker);
}

}  // namespace

// Closes its own descriptor first, which lets go of that lock, then leaves -1 in `other` so that
// its destructor doesn't close the one just taken.
ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Turns an exclusive lock into a shared one, which lets launches waiting for a shared lock
// continue. It changes nothing for a lock already shared and does nothing without a descriptor.
void ProfileLock::share() {
    if (fd_ >= 0) ::flock(fd_, LOCK_SH);
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);
}

ProfileLock migrate_legacy_profile() {
    auto base = framework::local_app_data_dir();
    if (!base) {
        std::cerr << "Quorvale profile migration: LOCALAPPDATA is unavailable\n";
        return {};
    }
    return migrate_legacy_profile_in(*base, std::cerr);
}

ProfileLock migrate_legacy_profile_in(const fs::path& base, std::ostream& err) {
    // Declared outside the try block so that a lock already taken outlives an exception and is
    // still returned; the caller holds it as long as it keeps the object.
    ProfileLock lock;
    StepError error;
    try {
        error = migrate(base, lock);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (error) report(base, *error, err);
    lock.share();
    return lock;
}

// Also merges: an existing `target` is accepted, and `copy_entry` decides file by file what to
// add. The two call each other down the tree, and the first error ends the whole copy.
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
    // Looks at the entry itself, so a link to a folder is seen as a link and refused, not walked
    // into.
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
    // Only a missing target leads to a copy. As `ec` may be set for a missing one too, it is read
    // only after the type has ruled that out.
    if (there.type() != fs::file_type::not_found) {
        if (ec) return os_error(ec);
        return std::nullopt;  // what the current folder has already stays untouched
    }
    fs::copy_file(source, target, ec);
    if (ec) return os_error(ec);
    return std::nullopt;
}

// Replaces an existing file without asking, so `migrate` moves the old folder away before it puts
// the new one in place.
StepError rename_path(const fs::path& source, const fs::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0) return os_error(errno);
    return std::nullopt;
}

}  // namespace quorvale
