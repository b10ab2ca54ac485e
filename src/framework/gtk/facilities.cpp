// The built-in facilities. Slow work (launching, D-Bus, disk) runs on the
// worker pool; nothing here builds a shell command from page input.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/gtk/backend.hpp"
#include "framework/plugins.hpp"

namespace framework {

namespace {

namespace fs = std::filesystem;

// The cast is to a reference, so an App that is not the GTK backend throws std::bad_cast here
// instead of giving a null pointer.
gtk::GtkApp& backend(App& app) { return dynamic_cast<gtk::GtkApp&>(app); }

// "plugin:opener|open_url" -> "open_url"
std::string command_of(const Invocation& invocation) {
    // For "plugin:process|restart" the bar is at index 14 and the text from index 15 on,
    // "restart", is the command. A name without a bar gives an empty string, which matches no
    // command below, so the plugin declines the call.
    const size_t bar = invocation.name.find('|');
    return bar == std::string::npos ? std::string() : invocation.name.substr(bar + 1);
}

const Scope& scope_of(App& app, const std::string& name) {
    // Static, because the function returns a reference: a facility with no configured scope needs
    // an empty Scope that outlives the call.
    static const Scope kEmpty;
    const auto& scopes = app.context().permissions.scopes;
    auto it = scopes.find(name);
    return it == scopes.end() ? kEmpty : it->second;
}

// Runs a command body on a worker and answers with its result.
void on_worker(App& app, Invocation& invocation, std::function<Json(Invocation&)> body) {
    // The invocation and the body are captured by value, since the handler that called on_worker
    // may return before the worker runs. The lambda is mutable because the body takes its
    // Invocation by non-const reference. Anything else a body needs must be copied into it or
    // outlive the worker's job.
    app.spawn([invocation, body = std::move(body)]() mutable {
        answer_with(invocation, [&] { return body(invocation); });
    });
}

void launch_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The message is copied into a string first, as g_clear_error frees the memory it points
        // to.
        std::string text = error ? error->message : "cannot open " + uri;
        g_clear_error(&error);
        throw CommandError(text);
    }
}

// The file manager's ShowItems call; when no file manager answers, the
// containing folder is opened instead.
void reveal(const std::vector<std::string>& paths) {
    // Every path is converted before anything is opened, so one relative or unconvertible path
    // refuses the whole request instead of revealing part of it.
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        if (!fs::path(path).is_absolute()) throw CommandError("path must be absolute: " + path);
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) throw CommandError("invalid path: " + path);
        uris.emplace_back(uri);
        g_free(uri);
    }
    // No paths is a success with nothing to show. The return also guards paths.front() in the
    // fallback below.
    if (uris.empty()) return;
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
        // The call consumes the floating tuple, and the tuple has taken the builder's contents, so
        // neither is freed here. It can block for up to 5000 ms, which is why reveal belongs on a
        // worker.
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return;
        }
    }
    // Reached when there is no session bus or the call failed. Both leave their reason in the same
    // error, which is dropped because the fallback takes over.
    g_clear_error(&error);
    gchar* folder = g_path_get_dirname(paths.front().c_str());
    gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
    g_free(folder);
    std::string folder_uri = uri ? uri : "";
    g_free(uri);
    launch_uri(folder_uri);
}

std::string read_all(const fs::path& path) {
    // The bytes come back as they are, with no decoding, so read_file and read_text_file can share
    // this function.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CommandError("failed to open file at path: " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Tolerates odd shapes: no list gives no filters, an entry that is not an object is skipped, and
// extensions that are not strings are dropped. {"name": "Images", "extensions": ["png", 5]}
// becomes the filter Images with png alone.
std::vector<FileFilter> filters_of(const Json& options) {
    std::vector<FileFilter> filters;
    auto it = options.find("filters");
    if (it == options.end() || !it->is_array()) return filters;
    for (const auto& entry : *it) {
        if (!entry.is_object()) continue;
        FileFilter filter;
        filter.name = entry.value("name", std::string());
        if (auto ext = entry.find("extensions"); ext != entry.end() && ext->is_array()) {
            for (const auto& e : *ext) {
                if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
            }
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace

// All the work is in the setup step; there is no command handler. The second-instance handler is
// stored first, then a process that finds itself secondary calls hand_off.
Plugin single_instance(SecondInstanceHandler on_second) {
    return Plugin{"single-instance",
                  [on_second](App& app) {
                      auto& gtk_app = backend(app);
                      gtk_app.set_second_instance(on_second);
                      if (gtk_app.is_secondary()) gtk_app.hand_off();
                  },
                  nullptr};
}

Plugin process() {
    return Plugin{"process", nullptr, [](App& app, Invocation& invocation) {
                      if (command_of(invocation) != "restart") return false;
                      // Answered before the restart is requested, so the page's call is not left
                      // open by a process on its way out.
                      invocation.responder->resolve(nullptr);
                      backend(app).request_restart();
                      return true;
                  }};
}

Plugin opener() {
    return Plugin{"opener", nullptr, [](App& app, Invocation& invocation) {
                      const std::string command = command_of(invocation);
                      if (command == "open_url") {
                          // A copy, not a reference: the check runs on the worker, possibly after
                          // this handler has returned.
                          const Scope scope = scope_of(app, "opener");
                          on_worker(app, invocation, [scope](Invocation& call) -> Json {
                              const std::string url = call.arg_string("url");
                              // The string tested is the very one launched on the next line; keep
                              // it so, or the scope would be checked against something other than
                              // what opens.
                              if (!url_in_scope(scope, url)) throw CommandError("Not allowed to open url " + url);
                              launch_uri(url);
                              return nullptr;
                          });
                          // True means the command was recognised, not that it succeeded; the
                          // worker gives the outcome.
                          return true;
                      }
                      if (command == "reveal_item_in_dir") {
                          on_worker(app, invocation, [](Invocation& call) -> Json {
                              reveal(call.arg_string_list("paths"));
                              return nullptr;
                          });
                          return true;
                      }
                      return false;
                  }};
}

Plugin dialog() {
    return Plugin{"dialog", nullptr, [](App& app, Invocation& invocation) {
                      const std::string command = command_of(invocation);
                      if (command != "open" && command != "save") return false;
                      // The lambda holds a plain pointer to the App, so the App must outlive the
                      // worker's dialog.
                      App* owner = &app;
                      on_worker(app, invocation, [owner, command](Invocation& call) -> Json {
                          // Missing options count as an empty object, so each setting below falls
                          // back to its default.
                          const Json options = call.args.value("options", Json::object());
                          if (!options.is_object()) call.fail_arg("options", "invalid type: " +
                                                                  describe_json_type(options) + ", expected a map");
                          const std::string title = options.value("title", std::string());
                          std::optional<std::string> directory;
                          if (auto d = options.find("defaultPath"); d != options.end() && d->is_string()) {
                              directory = d->get<std::string>();
                          }
                          if (command == "save") {
                              SaveDialogOptions save{title, filters_of(options), "", directory};
                              auto chosen = owner->save_file(save);
                              // No chosen path is answered with null, a normal result and not an
                              // error.
                              return chosen ? Json(*chosen) : Json(nullptr);
                          }
                          const bool multiple = options.value("multiple", false);
                          OpenDialogOptions open{title, filters_of(options), multiple, directory};
                          auto chosen = owner->open_files(open);
                          if (chosen.empty()) return nullptr;
                          // The shape follows the request, not the number of files: a single
                          // /a.txt comes back as ["/a.txt"] with multiple set and as "/a.txt"
                          // without it.
                          return multiple ? Json(chosen) : Json(chosen.front());
                      });
                      return true;
                  }};
}

Plugin fs() {
    return Plugin{"fs", nullptr, [](App& app, Invocation& invocation) {
                      const std::string command = command_of(invocation);
                      // Since other names are turned away here, the worker can treat whatever
                      // reaches its end as mkdir. A new command needs its name in this test and
                      // its own branch above the mkdir code.
                      if (command != "exists" && command != "read_dir" && command != "read_file" &&
                          command != "read_text_file" && command != "mkdir") {
                          return false;
                      }
                      const Scope scope = scope_of(app, "fs");
                      // Scope and folders are copied on the calling thread, so the worker does not
                      // read them from the App.
                      const AppFolders folders = backend(app).folders();
                      on_worker(app, invocation, [scope, folders, command](Invocation& call) -> Json {
                          const fs::path path = call.arg_string("path");
                          // Stands ahead of every command, exists included, so a path outside the
                          // scope gets the same refusal whether or not it is there.
                          if (!path_in_scope(scope, path, folders)) {
                              throw CommandError("forbidden path: " + path.string());
                          }
                          std::error_code error;
                          // With an error code passed in, a path that cannot be examined does not
                          // throw; it is answered as false.
                          if (command == "exists") return fs::exists(path, error);
                          if (command == "read_text_file") return read_all(path);
                          if (command == "read_file") {
                              const std::string bytes = read_all(path);
                              Json out = Json::array();
                              // Unsigned char keeps each number within 0 to 255: the byte 0xFF
                              // goes out as 255, where a signed char would give -1.
                              for (unsigned char byte : bytes) out.push_back(byte);
                              return out;
                          }
                          if (command == "read_dir") {
                              Json out = Json::array();
                              // If the directory cannot be opened the iterator starts at its end
                              // and the loop is skipped, so the test of error after it is what
                              // tells a failure from an empty directory.
                              for (const auto& entry : fs::directory_iterator(path, error)) {
                                  // Kept apart from error, so an entry that cannot be examined
                                  // does not fail the listing; its flags come out false. The first
                                  // two tests follow links: a link to a folder has both
                                  // isDirectory and isSymlink true.
                                  std::error_code ignored;
                                  out.push_back({{"name", entry.path().filename().string()},
                                                 {"isDirectory", entry.is_directory(ignored)},
                                                 {"isFile", entry.is_regular_file(ignored)},
                                                 {"isSymlink", entry.is_symlink(ignored)}});
                              }
                              if (error) throw CommandError(error.message() + ": " + path.string());
                              return out;
                          }
                          // mkdir
                          const Json options = call.args.value("options", Json::object());
                          const bool recursive = options.is_object() && options.value("recursive", false);
                          // With /a present and /a/b missing, /a/b/c can be made only with
                          // recursive, which creates /a/b on the way. The error code alone
                          // decides, so a directory that already exists counts as success.
                          if (recursive) fs::create_directories(path, error);
                          else fs::create_directory(path, error);
                          if (error) throw CommandError(error.message() + ": " + path.string());
                          return nullptr;
                      });
                      return true;
                  }};
}

Plugin updater() {
    // Updates reach the page through the program's own commands; the
    // facility marks that they are configured, and refuses settings with an
    // endpoint that is not https.
    return Plugin{"updater",
                  [](App& app) {
                      const auto& plugins = app.plugin_config();
                      auto entry = plugins.find("updater");
                      // Settings without an updater object, or without a list of endpoints, pass
                      // with nothing to check.
                      if (entry == plugins.end() || !entry->second.is_object()) return;
                      auto endpoints = entry->second.find("endpoints");
                      if (endpoints == entry->second.end() || !endpoints->is_array()) return;
                      for (const Json& endpoint : *endpoints) {
                          const std::string url = endpoint.is_string() ? endpoint.get<std::string>() : "";
                          if (url.rfind("https://", 0) != 0)
                              throw std::runtime_error("the updater's endpoints must use https: " + endpoint.dump());
                      }
                  },
                  nullptr};
}

}  // namespace framework
