#include "desktop/float_windows.hpp"

#include <algorithm>
#include <iostream>
#include <set>

#include "desktop/float_place.hpp"
#include "desktop/window_edge.hpp"
#include "lib/command_table.hpp"
#include "watch/watch_list.hpp"

namespace quorvale {

using framework::App;
using framework::CommandError;
using framework::Invocation;
using framework::Json;
using framework::WindowRequest;

namespace {

constexpr const char* kInvalidWindow = "Invalid window";
constexpr const char* kWindowClosed = "Window closed";

[[noreturn]] void request_failed(const std::string& label) {
    throw CommandError("window `" + label + "` did not take the request");
}

void request(App& app, const std::string& label, WindowRequest what, const Json& value = nullptr) {
    if (!app.window_request(label, what, value)) request_failed(label);
}

bool window_exists(App& app, const std::string& label) { return app.get_window(label).has_value(); }

// Events go only to a window that is there; a gone one is the sending's failure.
void send(App& app, const std::string& label, const std::string& event, const Json& payload) {
    if (!window_exists(app, label)) throw CommandError("window `" + label + "` not found");
    app.emit_to(label, event, payload);
}

const std::string& float_caller(const Invocation& invocation) {
    const std::string& label = invocation.window();
    if (!is_float_label(label)) throw CommandError(kInvalidWindow);
    return label;
}

std::set<std::string> existing_labels(App& app) {
    std::set<std::string> labels;
    for (const auto& window : app.windows()) labels.insert(window.label());
    return labels;
}

// An optional boolean argument: absent or null is false.
bool arg_flag(const Invocation& invocation, const std::string& key) {
    if (!invocation.args.is_object()) return false;
    auto it = invocation.args.find(key);
    if (it == invocation.args.end() || it->is_null()) return false;
    return invocation.arg_bool(key);
}

int arg_i32(const Invocation& invocation, const std::string& key) {
    const Json& value = invocation.arg_value(key);
    const auto bad = [&] {
        invocation.fail_arg(key, "invalid type: " + framework::describe_json_type(value) + ", expected i32");
    };
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            invocation.fail_arg(key, "invalid value: " + framework::describe_json_type(value) + ", expected i32");
        return static_cast<int>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) bad();
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        invocation.fail_arg(key, "invalid value: " + framework::describe_json_type(value) + ", expected i32");
    return static_cast<int>(number);
}

Document checked_document(const Invocation& invocation) {
    return deserialize_document(invocation.args, "document", invocation.name);
}

LayerRef layer_of(const Document& document) { return {document.id, document.path}; }

// A window whose page is built and listening. Before that it is left alone:
// its page focuses it once it is there.
bool is_ready(const std::string& label) {
    return float_registry().with([&](FloatRegistryState& r) { return r.ready.count(label) > 0; });
}

void settle_layer(const std::string& label, const std::string& id) {
    float_registry().with([&](FloatRegistryState& r) { r.settle(label, id); });
}

// "quorvale://float-add" to a window, held until its page listens (also
// while the window is still being built).
void send_float_add(App& app, const std::string& label, Json payload) {
    const bool exists = window_exists(app, label);
    bool known = true;
    auto now = float_registry().with([&](FloatRegistryState& r) -> std::optional<Json> {
        known = exists || r.building.count(label);
        if (!known) return std::nullopt;
        return r.hold_add_until_ready(label, std::move(payload));
    });
    if (!known) throw CommandError("window `" + label + "` not found");
    if (now) app.emit_to(label, "quorvale://float-add", *now);
}

// Until the page's own script has run, the window shows the theme's colour
// alone: not the page's first, theme-less style nor the main window's chrome
// the page starts from.
std::string start_cover_script(const std::string& background) {
    return "(() => {"
           " const root = document.documentElement; if (!root) return;"
           " const cover = document.createElement('style');"
           " cover.textContent = 'html { background: " +
           background +
           " !important } body { visibility: hidden !important }';"
           " root.append(cover);"
           " document.addEventListener('DOMContentLoaded', () => cover.remove(), { once: true });"
           " })();";
}

std::string aux_script(const Document& document) {
    const Json payload{{"role", "float"}, {"document", serialize_document(document)}};
    return "window.__QUORVALE_AUX__ = " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ";";
}

// Delivers a layer to window `target`: "full" by its layers and those
// handed to it since, else handed over ("moved"). `extra` joins the payload
// (who sent it).
Json deliver_layer(App& app, const Document& document, const std::string& target, const Json& extra) {
    if (!float_registry().with([&](FloatRegistryState& r) { return r.take_layer(target, layer_of(document)); }))
        return "full";
    try {
        if (!window_exists(app, target)) throw CommandError(kWindowClosed);
        if (is_ready(target)) app.window_request(target, WindowRequest::SetFocus);
        Json payload{{"file", float_file_value(document)}};
        payload.update(extra);
        send_float_add(app, target, std::move(payload));
    } catch (...) {
        settle_layer(target, document.id);
        throw;
    }
    return "moved";
}

// A new window for a layer that left `from` (empty: a window that refused
// it), while fewer than three exist.
Json spawn_layer(App& app, const Document& document, std::optional<std::pair<int, int>> at,
                 const std::string& from) {
    const auto begun = float_registry().with(
        [&](FloatRegistryState& r) { return r.begin_window(kFloatPrefix + document.id, layer_of(document)); });
    if (begun == FloatRegistryState::Reserve::Full) return "max";
    if (begun == FloatRegistryState::Reserve::Taken) throw CommandError("Already open");
    create_float_window(app, document, at, from);
    return "spawned";
}

// The main window takes a file (a float-add `file`) as a tab; `refused`:
// a floating reader was full, which the main window says.
void hand_file_to_main(App& app, const Json& file, bool refused = false) {
    if (!window_exists(app, "main")) throw CommandError("Main window closed");
    bring_forward(app, "main");
    Json doc{{"content", file.at("content")}, {"name", file.at("name")}, {"path", file.at("path")}};
    if (refused) doc["full"] = true;
    send(app, "main", "quorvale://show-doc", doc);
}

void hand_to_main(App& app, const Document& document, bool refused = false) {
    hand_file_to_main(app, float_file_value(document), refused);
}

// Layers a window was given but whose page never took them: back to the
// floating reader they came from while it is there with room, else to the
// main window. No new window is made: this runs while windows close, also
// when the program ends, and then there is nowhere left to keep them.
void give_back_layers(App& app, const std::string& gone, std::vector<Json> untaken) {
    for (Json& payload : untaken) {
        const std::string from = payload.value("from", std::string());
        try {
            const Json& file = payload.at("file");
            const LayerRef layer{file.value("id", std::string()), file.value("path", std::string())};
            const bool room = is_float_label(from) && from != gone && window_exists(app, from) &&
                              float_registry().with([&](FloatRegistryState& r) { return r.take_layer(from, layer); });
            if (room) {
                send_float_add(app, from, Json{{"file", std::move(payload["file"])}, {"back", true}});
            } else if (window_exists(app, "main")) {
                hand_file_to_main(app, payload.at("file"));
            }
        } catch (const std::exception& error) {
            std::cerr << "Quorvale: a layer of " << gone << " could not be given back: " << error.what() << '\n';
        }
    }
}

// A layer that a full window refused comes back: to the window that sent
// it, else into a new window, else to the main window as a tab. Whatever
// happens, it ends up somewhere.
Json return_layer(App& app, const Document& document, const std::optional<std::string>& sender,
                  const std::string& caller) {
    if (sender && *sender != caller && is_float_label(*sender)) {
        try {
            if (deliver_layer(app, document, *sender, Json{{"back", true}}) == "moved") return "moved";
        } catch (const CommandError&) {
        }
    }
    try {
        if (spawn_layer(app, document, std::nullopt, std::string()) == "spawned") return "spawned";
    } catch (const CommandError&) {
    }
    hand_to_main(app, document);
    return "main";
}

Json open_float_body(App& app, const Invocation& invocation) {
    const Document document = checked_document(invocation);
    const bool new_stack = arg_flag(invocation, "newStack");
    if (invocation.window() != "main") throw CommandError(kMainOnly);
    validate_document(document);

    // The choice is claimed in the same locked section, so that opens
    // running side by side count each other's windows and layers.
    const auto place = [&](bool seek_holder) {
        const std::set<std::string> labels = existing_labels(app);
        return float_registry().with([&](FloatRegistryState& r) {
            r.prune(labels);
            return r.place(document, new_stack, seek_holder);
        });
    };
    auto placed = place(true);
    if (placed.holder) {
        const std::string& holder = *placed.holder;
        if (window_exists(app, holder)) {
            request(app, holder, WindowRequest::Unminimize);
            request(app, holder, WindowRequest::SetFocus);
            app.emit_to(holder, "quorvale://float-focus", Json{{"id", document.id}, {"path", document.path}});
            return "focused";
        }
        // Still being built: it shows the document once it is there.
        if (float_registry().with([&](FloatRegistryState& r) { return r.building.count(holder) > 0; }))
            return "focused";
        placed = place(false);
    }
    const FloatTarget& target = placed.target;
    switch (target.kind) {
        case FloatTarget::Kind::NewWindow:
            if (!placed.begun) throw CommandError("Already open");
            create_float_window(app, document);
            return "created";
        case FloatTarget::Kind::Full:
            return "full";
        case FloatTarget::Kind::Existing:
            break;
    }
    try {
        if (window_exists(app, target.label)) {
            if (is_ready(target.label)) {
                request(app, target.label, WindowRequest::Unminimize);
                request(app, target.label, WindowRequest::SetFocus);
            }
        } else if (!float_registry().with([&](FloatRegistryState& r) { return r.building.count(target.label) > 0; })) {
            throw CommandError(kWindowClosed);
        }
        send_float_add(app, target.label, Json{{"file", float_file_value(document)}});
    } catch (...) {
        settle_layer(target.label, document.id);
        throw;
    }
    return "added";
}

Json close_float_body(App& app, const Invocation& invocation) {
    const std::optional<std::string> id = invocation.arg_optional_string("id");
    if (invocation.window() != "main") throw CommandError(kMainOnly);
    for (const auto& window : app.windows()) {
        const std::string& label = window.label();
        if (!is_float_label(label)) continue;
        if (id && label != kFloatPrefix + *id) continue;
        request(app, label, WindowRequest::Close);
    }
    return nullptr;
}

Json close_float_self_body(App& app, const Invocation& invocation) {
    request(app, float_caller(invocation), WindowRequest::Close);
    return nullptr;
}

Json float_ready_body(App& app, const Invocation& invocation) {
    const std::string& label = float_caller(invocation);
    // The page listens from here on: layers held for it go now. The window
    // was shown when it was placed; the ready page is brought forward.
    const auto held = float_registry().with([&](FloatRegistryState& r) { return r.mark_ready(label); });
    for (const Json& payload : held) app.emit_to(label, "quorvale://float-add", payload);
    request(app, label, WindowRequest::SetFocus);
    return nullptr;
}

Json float_move_to_body(App& app, const Invocation& invocation) {
    const Document document = checked_document(invocation);
    const std::optional<std::string> target = invocation.arg_optional_string("target");
    const bool back = arg_flag(invocation, "back");
    const std::string& caller = float_caller(invocation);
    validate_document(document);
    if (back) {
        settle_layer(caller, document.id);
        return return_layer(app, document, target, caller);
    }
    if (!target) return spawn_layer(app, document, std::nullopt, caller);
    if (!is_float_label(*target) || *target == caller) throw CommandError("Invalid target");
    return deliver_layer(app, document, *target, Json{{"from", caller}});
}

Json float_drop_layer_body(App& app, const Invocation& invocation) {
    const Document document = checked_document(invocation);
    const int x = arg_i32(invocation, "x");
    const int y = arg_i32(invocation, "y");
    const bool single = arg_flag(invocation, "single");
    const std::string& caller = float_caller(invocation);
    validate_document(document);
    clear_float_hover(app);
    const auto target = float_window_at(app, x, y, caller);
    if (target) return deliver_layer(app, document, *target, Json{{"from", caller}});
    if (single) return "single";
    return spawn_layer(app, document, std::pair(clamp_add(x, -60), clamp_add(y, -20)), caller);
}

Json float_list_body(App&, const Invocation& invocation) {
    const std::string& caller = float_caller(invocation);
    return float_registry().with([&](FloatRegistryState& r) {
        Json list = Json::array();
        std::size_t index = 0;
        for (const auto& label : r.creation_order) {
            ++index;
            if (label == caller) continue;
            list.push_back(Json{{"label", label}, {"index", index}, {"count", r.layer_count(label)}});
        }
        return list;
    });
}

void emit_float_target(App& app, const std::string& label, const Json& payload) {
    if (window_exists(app, label)) app.emit_to(label, "quorvale://float-target", payload);
}

Json float_hover_body(App& app, const Invocation& invocation) {
    const int x = arg_i32(invocation, "x");
    const int y = arg_i32(invocation, "y");
    const std::string& caller = float_caller(invocation);
    const auto target = float_window_at(app, x, y, caller);
    const auto [old, full] = float_registry().with([&](FloatRegistryState& r) {
        auto previous = std::exchange(r.hover_target, target);
        return std::pair(previous, target && r.is_full(*target));
    });
    if (old && old != target) emit_float_target(app, *old, Json{{"label", *old}, {"on", false}});
    if (target) emit_float_target(app, *target, Json{{"label", *target}, {"on", true}, {"full", full}});
    return nullptr;
}

Json float_hover_end_body(App& app, const Invocation& invocation) {
    float_caller(invocation);
    clear_float_hover(app);
    return nullptr;
}

LayerRef layer_ref(const Invocation& invocation, const Json& item) {
    const auto refuse = [&] {
        invocation.fail_arg("layers", "invalid type: " + framework::describe_json_type(item) +
                                          ", expected a layer (an id and an optional path)");
    };
    if (item.is_object()) {
        auto id = item.find("id");
        if (id == item.end() || !id->is_string()) refuse();
        LayerRef layer{id->get<std::string>(), {}};
        if (auto path = item.find("path"); path != item.end()) {
            if (!path->is_string()) refuse();
            layer.path = path->get<std::string>();
        }
        return layer;
    }
    if (item.is_array() && (item.size() == 1 || item.size() == 2)) {
        for (const Json& part : item)
            if (!part.is_string()) refuse();
        return LayerRef{item[0].get<std::string>(), item.size() == 2 ? item[1].get<std::string>() : std::string()};
    }
    refuse();
    return {};
}

Json float_report_body(App& app, const Invocation& invocation) {
    const Json& value = invocation.arg_value("layers");
    if (!value.is_array())
        invocation.fail_arg("layers", "invalid type: " + framework::describe_json_type(value) + ", expected a sequence");
    std::vector<LayerRef> layers;
    for (const Json& item : value) layers.push_back(layer_ref(invocation, item));
    const std::string& caller = float_caller(invocation);
    if (layers.size() > kMaxFloatLayers) throw CommandError(kInvalidWindow);
    float_registry().with([&](FloatRegistryState& r) {
        r.set_layers(caller, std::move(layers));
        if (!r.in_focus_order(caller)) r.focus_order.push_back(caller);
    });
    rebuild_watch_set(app);
    return nullptr;
}

Json set_float_title_body(App& app, const Invocation& invocation) {
    const std::string title = invocation.arg_string("title");
    const std::string& caller = float_caller(invocation);
    if (title.size() > kMaxTitleBytes) throw CommandError(kInvalidWindow);
    request(app, caller, WindowRequest::SetTitle, title + kTitleSuffix);
    return nullptr;
}

Json set_float_on_top_body(App& app, const Invocation& invocation) {
    const bool on_top = invocation.arg_bool("onTop");
    request(app, float_caller(invocation), WindowRequest::SetAlwaysOnTop, on_top);
    return nullptr;
}

// `refused`: the caller was full when a file handed to it arrived.
Json float_to_main_body(App& app, const Invocation& invocation) {
    const Document document = checked_document(invocation);
    const bool refused = arg_flag(invocation, "refused");
    const std::string& caller = float_caller(invocation);
    validate_document(document);
    if (refused) settle_layer(caller, document.id);
    hand_to_main(app, document, refused);
    return nullptr;
}

}  // namespace

void create_float_window(App& app, const Document& document, std::optional<std::pair<int, int>> at,
                         std::optional<std::string> moved_from) {
    const std::string label = kFloatPrefix + document.id;
    // Windows recorded before this one, for the cascade.
    const std::size_t n = float_registry().with([&](FloatRegistryState& r) {
        if (moved_from) {
            Json handed{{"file", float_file_value(document)}};
            if (!moved_from->empty()) handed["from"] = *moved_from;
            r.made_for[label] = std::move(handed);
        }
        const auto at = std::find(r.creation_order.begin(), r.creation_order.end(), label);
        return static_cast<std::size_t>(at - r.creation_order.begin());
    });
    try {
        if (window_exists(app, label)) throw CommandError("Already open");
        framework::WindowDefinition definition;
        definition.label = label;
        definition.url = "index.html";
        definition.title = document.name + kTitleSuffix;
        definition.decorations = false;
        definition.width = 520;
        definition.height = 640;
        definition.min_width = 340;
        definition.min_height = 260;
        definition.center = true;
        definition.visible = false;
        definition.create = false;
        definition.background_color = float_window_background(document);
        definition.initialization_scripts.push_back(aux_script(document));
        definition.initialization_scripts.push_back(start_cover_script(*definition.background_color));
        // Its page gets a web process of its own, which ends with the
        // reader: all the reader took goes back on close. Joined to the main
        // window's process, most of it stayed there (the engine keeps freed
        // memory and collects a closed page's objects only much later).
        if (!app.create_window(definition)) throw CommandError("cannot create window `" + label + "`");
    } catch (...) {
        // Out of the registry again; files handed to it meanwhile go to the
        // main window. The layer it was made for stays with its sender,
        // which hears of the failure.
        auto untaken = float_registry().with([&](FloatRegistryState& r) {
            r.made_for.erase(label);
            return r.forget(label);
        });
        give_back_layers(app, label, std::move(untaken));
        throw;
    }

    remove_window_border_color(app, label);
    if (at) {
        app.window_request(label, WindowRequest::SetPosition, Json{{"x", at->first}, {"y", at->second}});
    } else if (n > 0) {
        if (const auto state = app.window_state(label)) {
            const int offset = cascade_offset(n, state->scale);
            app.window_request(label, WindowRequest::SetPosition,
                               Json{{"x", clamp_add(state->x, offset)}, {"y", clamp_add(state->y, offset)}});
        }
    }

    float_registry().with([&](FloatRegistryState& r) { r.building.erase(label); });
    rebuild_watch_set(app);
    // Shown at once, in its place: a hidden view loads its page without
    // frames, several times slower. The cover keeps it one plain colour
    // until the page is built.
    app.window_request(label, WindowRequest::Show);
}

Json float_file_value(const Document& document) {
    return Json{{"content", document.content}, {"id", document.id}, {"name", document.name}, {"path", document.path}};
}

std::optional<std::string> float_window_at(App& app, int x, int y, const std::string& caller) {
    const auto focus = float_registry().with([](FloatRegistryState& r) { return r.focus_order; });
    return pick_float_window(focus, caller, x, y, [&](const std::string& label) { return app.window_state(label); });
}

void clear_float_hover(App& app) {
    const auto old = float_registry().with([](FloatRegistryState& r) { return std::exchange(r.hover_target, {}); });
    if (old) emit_float_target(app, *old, Json{{"label", *old}, {"on", false}});
}

void on_float_focused(const std::string& label) {
    float_registry().with([&](FloatRegistryState& r) { r.record_focus(label); });
}

void on_float_destroyed(App& app, const std::string& label) {
    auto untaken = float_registry().with([&](FloatRegistryState& r) { return r.forget(label); });
    rebuild_watch_set(app);
    give_back_layers(app, label, std::move(untaken));
}

void install_float_commands() {
    set_layer_path_provider([] { return float_registry().with([](FloatRegistryState& r) { return r.layer_paths(); }); });
    const std::pair<const char*, Json (*)(App&, const Invocation&)> bodies[] = {
        {"open_float", open_float_body},
        {"close_float", close_float_body},
        {"close_float_self", close_float_self_body},
        {"float_ready", float_ready_body},
        {"float_move_to", float_move_to_body},
        {"float_drop_layer", float_drop_layer_body},
        {"float_list", float_list_body},
        {"float_hover", float_hover_body},
        {"float_hover_end", float_hover_end_body},
        {"float_report", float_report_body},
        {"set_float_title", set_float_title_body},
        {"set_float_on_top", set_float_on_top_body},
        {"float_to_main", float_to_main_body},
    };
    for (const auto& [name, body] : bodies)
        set_command_body(name, [body](App& app, Invocation& invocation) { return body(app, invocation); });
}

}  // namespace quorvale
