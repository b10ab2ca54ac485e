/*
 * Finds an update through the configured endpoints and later downloads, verifies and opens its
 * package. The check leaves its result in PendingUpdate; the install takes it out and puts it back
 * when a step fails with a standard exception, so that it can be tried again without another
 * check. Both read the settings afresh. Details of a failed check or install go to stderr, while
 * the caller gets a fixed text as a CommandError.
 */
#include "updates/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "framework/command.hpp"
#include "updates/manifest.hpp"
#include "updates/package_kind.hpp"
#include "updates/signature.hpp"

namespace quorvale {

namespace {

struct UpdateSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool require_signed_version = false;
};

// The configuration's "updater" entry; every endpoint must be https.
UpdateSettings read_settings(const std::map<std::string, Json>& plugins) {
    // The at() calls throw when an entry is absent. Both callers read the settings inside their
    // try block, so a bad configuration ends as a failed check or install.
    const Json& entry = plugins.at("updater");
    UpdateSettings settings;
    settings.pubkey = entry.at("pubkey").get<std::string>();
    for (const Json& endpoint : entry.at("endpoints")) {
        std::string url = endpoint.get<std::string>();
        if (!is_https_url(url)) throw std::runtime_error("update endpoints must be https: " + url);
        settings.endpoints.push_back(std::move(url));
    }
    if (auto it = entry.find("requireSignedVersion"); it != entry.end() && it->is_boolean())
        settings.require_signed_version = it->get<bool>();
    return settings;
}

std::string user_agent(const std::string& running_version) { return "quorvale-updater/" + running_version; }

std::optional<FoundUpdate> fetch_and_judge(const UpdateSettings& settings, const std::string& running_version,
                                           const UpdaterHooks& hooks) {
    // parse accepts no leading v, so v1.2.3 is stripped first. An unreadable running version stops
    // the check before any request goes out.
    const auto running = ReleaseVersion::parse(strip_leading_v(running_version));
    if (!running) throw std::runtime_error("the running version is not a semantic version");
    // Endpoints are tried in order, and only an HttpsError or a status outside 200 to 299 moves on
    // to the next. The first 2xx answer is final: with 503 from the first and 200 from the second,
    // the second's manifest is judged and a third is not asked.
    for (const std::string& endpoint : settings.endpoints) {
        HttpsResponse response;
        try {
            response = https_get(endpoint, "application/json", user_agent(running_version), kManifestLimit,
                                 hooks.manifest_deadline, hooks.https);
        } catch (const HttpsError& error) {
            std::cerr << "update endpoint " << endpoint << ": " << error.what() << std::endl;
            continue;
        }
        // 204 lies inside the 2xx range, so it must be caught before the body is judged as a
        // manifest; it counts as no update.
        if (response.status == 204) return std::nullopt;
        if (response.status < 200 || response.status > 299) {
            std::cerr << "update endpoint " << endpoint << ": status " << response.status << std::endl;
            continue;
        }
        return evaluate_manifest(response.body, *running, this_platform_keys());
    }
    throw std::runtime_error("no update endpoint answered");
}

// Writes the package to a new file only this user can read, under a name
// nobody can guess in advance.
std::string write_package(const std::filesystem::path& folder, const std::string& version,
                          const std::string& bytes) {
    const std::filesystem::path base = folder.empty() ? std::filesystem::temp_directory_path() : folder;
    std::string pattern = (base / ("Quorvale-" + version + "-installer-XXXXXX.deb")).string();
    // mkstemps replaces the six X in place, so pattern then holds the real name; 4 is the length
    // of the suffix .deb after them.
    const int fd = mkstemps(pattern.data(), 4);  // O_EXCL, mode 0600
    if (fd < 0) throw std::runtime_error(std::string("cannot create the package file: ") + std::strerror(errno));
    std::size_t written = 0;
    // write may take only part of the buffer, so the loop goes on from written. An interrupted
    // call is repeated; other errors leave written short, which the check below detects.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when the write fell short; with
    // the operands swapped, || would skip it.
    if (::close(fd) != 0 || !complete) {
        std::filesystem::remove(pattern);
        throw std::runtime_error("cannot write the package file");
    }
    return pattern;
}

// Download, verify, write, open. Throws on any failure.
void download_and_install(const UpdateSettings& settings, const FoundUpdate& update,
                          const std::string& running_version, const UpdaterHooks& hooks) {
    HttpsResponse response = https_get(update.download_url, "application/octet-stream", user_agent(running_version),
                                       kPackageLimit, hooks.package_deadline, hooks.https);
    if (response.status < 200 || response.status > 299)
        throw std::runtime_error("download answered status " + std::to_string(response.status));
    // Verification works on the bytes in memory, and the same buffer is written afterwards, so a
    // package that fails it does not reach the disk.
    verify_update_signature(response.body, update.signature, settings.pubkey,
                            settings.require_signed_version ? std::optional<std::string_view>(update.version)
                                                            : std::nullopt);
    // Windows installers and archives have no installer on this system.
    if (package_kind(response.body) != PackageKind::Deb)
        throw std::runtime_error("the package is not a Debian package");
    const std::string path = write_package(hooks.temp_folder, update.version, response.body);
    try {
        hooks.open_installer(path);
    } catch (...) {
        // The error_code overload does not throw for a failed removal, so the opener's exception
        // is the one passed on.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace

Json run_update_check(const std::map<std::string, Json>& plugins, const std::string& running_version,
                      PendingUpdate& pending, const UpdaterHooks& hooks) {
    if (!is_updater_configured(plugins)) return Json{{"available", false}, {"version", nullptr}};
    std::optional<FoundUpdate> found;
    try {
        found = fetch_and_judge(read_settings(plugins), running_version, hooks);
    } catch (const std::exception& error) {
        std::cerr << "update check: " << error.what() << std::endl;
        throw framework::CommandError(kUpdateCheckFailed);
    }
    const Json version = found ? Json(found->version) : Json(nullptr);
    // Stored even when empty, so a check that finds nothing clears an older find. A failed check
    // has thrown by now and leaves the slot as it was.
    pending.store(std::move(found));
    return Json{{"available", !version.is_null()}, {"version", version}};
}

Json run_update_install(const std::map<std::string, Json>& plugins, const std::string& running_version,
                        PendingUpdate& pending, const UpdaterHooks& hooks) {
    if (!is_updater_configured(plugins)) throw framework::CommandError(kUpdatesNotConfigured);
    // Taking empties the slot, so a second install started during the download gets
    // kNoPendingUpdate unless a check has filled it again.
    std::optional<FoundUpdate> update = pending.take();
    if (!update) throw framework::CommandError(kNoPendingUpdate);
    try {
        download_and_install(read_settings(plugins), *update, running_version, hooks);
    } catch (const std::exception& error) {
        std::cerr << "update installation: " << error.what() << std::endl;
        pending.store(std::move(update));  // throws "Update state unavailable" when poisoned
        throw framework::CommandError(kUpdateInstallFailed);
    }
    hooks.exit_process();
    return nullptr;
}

}  // namespace quorvale
