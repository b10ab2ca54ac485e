// Whether updates are switched on, and the update found by the last check.
#pragma once

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvale {

using Json = nlohmann::json;

inline constexpr const char* kUpdateStateUnavailable = "Update state unavailable";
inline constexpr const char* kMainWindowOnly = "Updates are available in the main window only";

// True only when plugins["updater"]["pubkey"] is a text that looks like a real
// key: longer than 40 bytes once trimmed, no "REPLACE" in any letter case, no "<".
bool is_updater_configured(const std::map<std::string, Json>& plugins);

struct FoundUpdate {
    std::string version;       // canonical, without a leading "v"
    std::string download_url;
    std::string signature;
    Json request = Json::object();  // the facility's own download settings
};

// One slot for the update found by the last check. A failure while the lock
// is held leaves the slot unusable for the rest of the process; every later
// store or take then throws framework::CommandError("Update state unavailable").
class PendingUpdate {
public:
    void store(std::optional<FoundUpdate> update);
    std::optional<FoundUpdate> take();
    bool poisoned() const;

protected:
    template <class F>
    auto locked(F&& fn) -> decltype(fn());

private:
    void ensure_usable() const;

    mutable std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<FoundUpdate> slot_;
};

template <class F>
auto PendingUpdate::locked(F&& fn) -> decltype(fn()) {
    std::lock_guard lock(mutex_);
    ensure_usable();
    // Marks the state poisoned when `fn` throws while the lock is held.
    struct Poisoner {
        bool& poisoned;
        int exceptions = std::uncaught_exceptions();
        ~Poisoner() {
            if (std::uncaught_exceptions() > exceptions) poisoned = true;
        }
    } poisoner{poisoned_};
    return fn();
}

}  // namespace quorvale
