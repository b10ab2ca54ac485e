// The update check and the update installation, as the two commands run them
// once the calling window has been judged: fetch and judge the manifest, keep
// what was found; take it, download, verify, hand the package to the system's
// installer and end the program.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "updates/https_client.hpp"
#include "updates/update_config.hpp"

namespace quorvale {

inline constexpr std::size_t kPackageLimit = 512u * 1024 * 1024;

// The update dialog cannot be left while a package downloads, so no transfer
// may last without end. The manifest is small: a minute, connection included.
// The package: a minute, plus its length at 32 KiB/s. 256 kbit/s is a poor
// mobile link that still downloads; this program's package of 2.5 MB may take
// up to 140 s, and a server that drips is cut off after about a minute.
inline constexpr TransferDeadline kManifestDeadline{std::chrono::seconds(60), 0};
inline constexpr TransferDeadline kPackageDeadline{std::chrono::seconds(60), 32u * 1024};

inline constexpr const char* kUpdateCheckFailed = "Update check failed";
inline constexpr const char* kUpdateInstallFailed = "Update installation failed";
inline constexpr const char* kUpdatesNotConfigured = "Updates are not configured";
inline constexpr const char* kNoPendingUpdate = "No pending update";

// What the update work needs from outside the rules.
struct UpdaterHooks {
    HttpsOptions https;
    TransferDeadline manifest_deadline = kManifestDeadline;
    TransferDeadline package_deadline = kPackageDeadline;
    // Hands a written package to the desktop's opener; throws on failure.
    std::function<void(const std::string& path)> open_installer;
    // Ends the program with exit code 0 (returns only in tests).
    std::function<void()> exit_process;
    std::filesystem::path temp_folder;  // empty: the system's temporary folder
};

// `check_update` from step 3 on: {"available", "version"}, or throws
// framework::CommandError with "Update check failed" / "Update state unavailable".
Json run_update_check(const std::map<std::string, Json>& plugins, const std::string& running_version,
                      PendingUpdate& pending, const UpdaterHooks& hooks);

// `install_update` from step 3 on: null when the exit hook returns, or throws
// framework::CommandError with the failure text. The package is written only
// after it was verified, and removed again when the installer cannot start.
Json run_update_install(const std::map<std::string, Json>& plugins, const std::string& running_version,
                        PendingUpdate& pending, const UpdaterHooks& hooks);

}  // namespace quorvale
