// Carries the web view profile over from the former application identifier,
// once, before any web view exists.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace quorvale {

// Error text of a failed step, or nothing on success.
using StepError = std::optional<std::string>;

inline constexpr const char* kLinkRefused = "Unsupported link or special file in legacy application data";

// Written into the current folder once the former profile is in place. The
// profile folder alone proves nothing: the web engine creates it on every
// start, also after a failed attempt.
inline constexpr const char* kMigratedMarker = ".profile-migrated";

// A shared lock on the former folder, held for the life of a process that
// started before the migration completed. While any instance holds it, no
// later launch swaps the profile folder under the running engine.
class ProfileLock {
public:
    ProfileLock() = default;
    explicit ProfileLock(int fd) : fd_(fd) {}
    ProfileLock(ProfileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock();
    bool held() const { return fd_ >= 0; }
    void share();  // an exclusive hold becomes a shared one

private:
    int fd_ = -1;
};

// Reads the base folder from the environment and migrates; failures go to
// standard error and "quorvale-migration.log". Never throws. Keep the answer
// for the life of the process.
[[nodiscard]] ProfileLock migrate_legacy_profile();

// The same with the base folder and the error stream given.
[[nodiscard]] ProfileLock migrate_legacy_profile_in(const std::filesystem::path& base, std::ostream& err);

StepError copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
StepError copy_entry(const std::filesystem::path& source, const std::filesystem::path& target);
StepError rename_path(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvale
