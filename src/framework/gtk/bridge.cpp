// The page bridge on the native side: the scripts every page starts with,
// the routing of page calls, the framework's own "window", "event" and "app"
// commands, and events sent to pages.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge_js.hpp"
#include "framework/clipboard.hpp"
#include "framework/gtk/backend.hpp"
#include "framework/permissions.hpp"

namespace framework::gtk {

namespace {

// The member of a reply that lists its members sent as base64 bytes; no
// command's answer has a key starting with a control character.
constexpr const char* kBlobKeys = "\001blobs";

std::string js_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

void add_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// A fresh secret for one window's bridge script: 128 bits from the kernel's
// cryptographic source, as hex.
std::string new_bridge_key() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) g_error("no random bytes for a window's bridge secret: %s", g_strerror(errno));
        got += static_cast<size_t>(n);
    }
    std::string key;
    for (const unsigned char byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        key += hex;
    }
    return key;
}

// The embedded bridge is a function expression; it is called with this
// window's settings.
std::string bridge_source(const Json& init) {
    std::string source = kBridgeScript;
    while (!source.empty() && (source.back() == '\n' || source.back() == ' ' || source.back() == ';')) {
        source.pop_back();
    }
    return source + "(" + js_literal(init) + ");";
}

}  // namespace

void GtkApp::install_scripts(WindowRecord& record) {
    webkit_user_content_manager_remove_all_scripts(record.content);
    if (context_.config.with_global_bridge) {
        Json facilities = Json::array();
        for (const auto& plugin : plugins_) facilities.push_back(plugin.name);
        // Every frame of a view can post to the handler; only the top
        // frame's bridge script knows this key, held in its closure, and the
        // shell answers no message without it.
        record.bridge_key = new_bridge_key();
        add_script(record.content, bridge_source(Json{{"label", record.label},
                                                      {"key", record.bridge_key},
                                                      {"facilities", facilities},
                                                      {"trace", trace_startup_}}));
        for (const auto& script : context_.page_scripts) add_script(record.content, script);
        if (!automation_preload_.empty()) add_script(record.content, automation_preload_);
    }
    for (const auto& script : record.initialization_scripts) add_script(record.content, script);
}

std::shared_ptr<Responder> GtkApp::make_responder(WindowRecord&, JSCValue* message, WebKitScriptMessageReply* reply,
                                                  const std::string& name) {
    const std::uint64_t id = next_reply_++;
    replies_[id] = PendingReply{webkit_script_message_reply_ref(reply),
                                JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), name};
    // A responder dropped without an answer still settles the page's promise.
    auto guard = std::shared_ptr<void>(nullptr, [this, id](void*) {
        dispatch([this, id] {
            auto it = replies_.find(id);
            if (it != replies_.end()) answer(id, false, "Command " + it->second.name + " was not answered");
        });
    });
    return std::make_shared<Responder>([this, id, guard](bool ok, std::string payload, Blobs blobs) {
        dispatch([this, id, ok, payload = std::move(payload), blobs = std::move(blobs)] { answer(id, ok, payload, blobs); });
    });
}

void GtkApp::answer(std::uint64_t id, bool ok, const std::string& payload, const Blobs& blobs) {
    auto it = replies_.find(id);
    if (it == replies_.end()) return;
    PendingReply pending = it->second;
    replies_.erase(it);
    if (ok) {
        // The reply travels as one string of JSON that the bridge parses. A
        // value built here with object keys would leave WebKit holding
        // atomized strings of this context's engine, which it frees outside
        // that engine's lock; the engine's later teardown (its idle release
        // of the message context) then walked a corrupt string table and
        // crashed the program after a few large exports under load.
        std::string text = payload.empty() ? "null" : payload;
        if (!blobs.empty()) {
            Json value = Json::parse(payload, nullptr, false);
            // Bytes go as base64 text, and the bridge turns them back into a
            // Uint8Array by the listed keys.
            if (value.is_object()) {
                Json keys = Json::array();
                for (const Blob& blob : blobs) {
                    gchar* encoded = g_base64_encode(blob.bytes.data(), blob.bytes.size());
                    value[blob.key] = encoded;
                    g_free(encoded);
                    keys.push_back(blob.key);
                }
                value[kBlobKeys] = std::move(keys);
                text = js_literal(value);
            }
        }
        JSCValue* value = jsc_value_new_string(pending.js, text.c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(pending.reply, payload.c_str());
    }
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.js);
}

void GtkApp::on_message(WindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Only the window's own entry document speaks for it.
    const char* uri = webkit_web_view_get_uri(record.view);
    if (!shows_entry_document(uri ? uri : "", record.start_uri)) {
        webkit_script_message_reply_return_error_message(reply, "Refused: not the window's own page");
        return;
    }
    Json call = Json::value_t::discarded;
    if (jsc_value_is_string(message)) {
        gchar* text = jsc_value_to_string(message);
        call = Json::parse(text ? text : "", nullptr, false);
        g_free(text);
    }
    if (!call.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "invalid message");
        return;
    }
    // A sub-frame, or any script that is not the top frame's bridge, does
    // not know the key: it is refused and nothing runs.
    auto key = call.find("key");
    if (record.bridge_key.empty() || key == call.end() || *key != record.bridge_key) {
        webkit_script_message_reply_return_error_message(reply, "Refused: not this window's bridge");
        return;
    }
    call.erase("key");
    if (call.contains("ready") || call.contains("alive")) {
        if (call.contains("ready")) trace_first_script();
        JSCValue* nothing = jsc_value_new_null(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, nothing);
        g_object_unref(nothing);
        return;
    }
    if (is_clipboard_read(call)) {
        read_clipboard(record, make_responder(record, message, reply, "clipboard read_text"));
        return;
    }
    auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string()) {
        webkit_script_message_reply_return_error_message(reply, "invalid message");
        return;
    }
    Invocation invocation;
    invocation.name = cmd->get<std::string>();
    if (auto args = call.find("args"); args != call.end() && args->is_object()) invocation.args = std::move(*args);
    invocation.window_label = record.label;
    invocation.responder = make_responder(record, message, reply, invocation.name);
    std::shared_ptr<Responder> responder = invocation.responder;
    const std::string name = invocation.name;
    const std::string not_found = "Command " + name + " not found";

    try {
        if (name.rfind("plugin:", 0) == 0) {
            const char* uri = webkit_web_view_get_uri(record.view);
            const bool local = uri && std::strncmp(uri, kOrigin, std::strlen(kOrigin)) == 0;
            std::string refusal = check_permission(context_.permissions, name, record.label, local);
            if (!refusal.empty()) {
                responder->reject(std::move(refusal));
                return;
            }
            const std::string rest = name.substr(7);
            const size_t bar = rest.find('|');
            if (bar == std::string::npos) {
                responder->reject(not_found);
                return;
            }
            const std::string facility = rest.substr(0, bar);
            const std::string command = rest.substr(bar + 1);
            if (route_builtin(facility, command, record, invocation)) return;
            for (auto& plugin : plugins_) {
                if (plugin.name == facility && plugin.handle && plugin.handle(*this, invocation)) return;
            }
            responder->reject(not_found);
            return;
        }
        if (builder_.commands_ && builder_.commands_(*this, std::move(invocation))) return;
        responder->reject(not_found);
    } catch (const std::exception& error) {
        responder->reject(error.what());
    }
}

bool GtkApp::route_builtin(const std::string& facility, const std::string& command, WindowRecord& record,
                           Invocation& invocation) {
    // Window commands act on the calling window only: the permission check
    // was made for it, so a label in the arguments cannot steer another.
    if (facility == "window") {
        GtkWindow* window = record.window;
        if (command == "minimize") {
            gtk_window_iconify(window);
        } else if (command == "toggle_maximize") {
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
        } else if (command == "close") {
            invocation.responder->resolve(nullptr);
            gtk_window_close(window);
            return true;
        } else if (command == "is_maximized") {
            invocation.responder->resolve(static_cast<bool>(gtk_window_is_maximized(window)));
            return true;
        } else if (command == "start_dragging") {
            if (record.press_button != 0) {
                gtk_window_begin_move_drag(window, static_cast<gint>(record.press_button),
                                           static_cast<gint>(record.press_x), static_cast<gint>(record.press_y),
                                           record.press_time);
            }
        } else {
            return false;
        }
        invocation.responder->resolve(nullptr);
        return true;
    }
    if (facility == "event") {
        if (command == "listen" || command == "unlisten") {
            answer_with(invocation, [&]() -> Json {
                invocation.arg_string("event");
                auto id = invocation.args.find("eventId");
                return id != invocation.args.end() ? *id : Json(nullptr);
            });
            return true;
        }
        if (command == "emit") {
            answer_with(invocation, [&]() -> Json {
                const std::string event = invocation.arg_string("event");
                auto payload = invocation.args.find("payload");
                emit(event, payload != invocation.args.end() ? *payload : Json(nullptr));
                return nullptr;
            });
            return true;
        }
        if (command == "emit_to") {
            answer_with(invocation, [&]() -> Json {
                const std::string target = invocation.arg_string("target");
                const std::string event = invocation.arg_string("event");
                auto payload = invocation.args.find("payload");
                emit_to(target, event, payload != invocation.args.end() ? *payload : Json(nullptr));
                return nullptr;
            });
            return true;
        }
        return false;
    }
    if (facility == "app") {
        if (command == "version") {
            const SemVer& v = context_.package.version;
            const bool known = v.major || v.minor || v.patch;
            invocation.responder->resolve(known ? v.to_string() : context_.config.version);
            return true;
        }
        if (command == "name") {
            invocation.responder->resolve(context_.package.name.empty() ? context_.config.product_name
                                                                        : context_.package.name);
            return true;
        }
        return false;
    }
    return false;
}

void GtkApp::evaluate_event(WindowRecord& record, const std::string& event, const Json& payload) {
    const std::string script =
        "window.__BRIDGE_EMIT__&&window.__BRIDGE_EMIT__(" + js_literal(event) + "," + js_literal(payload) + ")";
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkApp::emit(const std::string& event, const Json& payload) {
    dispatch([this, event, payload] {
        for (auto& record : records_) evaluate_event(*record, event, payload);
    });
}

void GtkApp::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    dispatch([this, label, event, payload] {
        for (auto& record : records_) {
            if (record->label == label) evaluate_event(*record, event, payload);
        }
    });
}

}  // namespace framework::gtk
