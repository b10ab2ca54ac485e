// Carries the web view profile over from the former application identifier,
// once, before any web view exists.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace quorvale {

// Error text of a failed step, or nothing on success.
using StepError = std::optional<std::string>;

inline constexpr const char* kLinkRefused = "Unsupported link or special file in legacy application data";

// Reads the base folder from the environment and migrates; failures go to
// standard error and "quorvale-migration.log". Never throws.
void migrate_legacy_profile();

// The same with the base folder and the error stream given.
void migrate_legacy_profile_in(const std::filesystem::path& base, std::ostream& err);

StepError copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
StepError copy_entry(const std::filesystem::path& source, const std::filesystem::path& target);
StepError rename_path(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvale
