// Page commands: one invocation per call from a page, answered exactly once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework {

using Json = nlohmann::json;

// A failure that a command body answers with. Bodies throw it; the code that
// runs the body turns it into the page's rejected promise. Nothing else is
// allowed to cross the boundary.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(std::string message) : std::runtime_error(std::move(message)) {}
};

// Bytes that travel beside an answer's text: each binary member of an
// answered object (Json::binary), taken out of the text by its key. A page
// receives it as a Uint8Array; spelled out as an array of numbers, a PDF of
// a few megabytes took seconds to pass.
struct Blob {
    std::string key;
    std::vector<std::uint8_t> bytes;
};
using Blobs = std::vector<Blob>;

// Sends one answer to the page. Thread-safe: any thread may answer; the
// backend marshals the answer to the event-loop thread. Later answers after
// the first are dropped.
class Responder {
public:
    // ok == true: payload is JSON text, and `blobs` the members it leaves
    // out; ok == false: payload is the error text.
    using Sink = std::function<void(bool ok, std::string payload, Blobs blobs)>;

    explicit Responder(Sink sink) : sink_(std::move(sink)) {}
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
    void resolve(Json value) {
        Blobs blobs;
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end();) {
                if (!it->is_binary()) {
                    ++it;
                    continue;
                }
                blobs.push_back(Blob{it.key(), std::move(it->get_binary())});
                it = value.erase(it);
            }
        }
        send(true, value.dump(-1, ' ', false, Json::error_handler_t::replace), std::move(blobs));
    }
    void reject(std::string message) { send(false, std::move(message), {}); }
    bool answered() const { return answered_.load(); }

private:
    void send(bool ok, std::string payload, Blobs blobs) {
        if (answered_.exchange(true)) return;
        if (sink_) sink_(ok, std::move(payload), std::move(blobs));
    }
    Sink sink_;
    std::atomic<bool> answered_{false};
};

// One call from a page. `window_label` is empty when the calling web view is
// not the content of a window.
struct Invocation {
    std::string name;
    Json args = Json::object();
    std::optional<std::string> window_label;
    std::shared_ptr<Responder> responder;

    // The calling window's label, or CommandError("current webview is not a WebviewWindow").
    const std::string& window() const;

    // Argument readers. They throw CommandError with the framework's texts:
    //   "invalid args `{key}` for command `{name}`: command {name} missing required key {key}"
    //   "invalid args `{key}` for command `{name}`: invalid type: integer `5`, expected a string"
    std::string arg_string(const std::string& key) const;
    bool arg_bool(const std::string& key) const;
    std::vector<std::string> arg_string_list(const std::string& key) const;
    const Json& arg_value(const std::string& key) const;  // any JSON value, must be present
    std::optional<std::string> arg_optional_string(const std::string& key) const;  // absent or null -> nullopt

    // "invalid args `{key}` for command `{name}`: {detail}"
    [[noreturn]] void fail_arg(const std::string& key, const std::string& detail) const;
};

// serde-style description of what was found: "integer `5`", "string \"x\"", "map", ...
std::string describe_json_type(const Json& value);

// Runs a body and answers with its value, or with the text of a CommandError
// (any other exception answers with its what()).
void answer_with(Invocation& invocation, const std::function<Json()>& body);

}  // namespace framework
