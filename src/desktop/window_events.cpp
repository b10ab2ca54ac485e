/*
 * Routes window events by label: the main window and the floating readers have a handler each, and
 * other labels are ignored. Files dropped on the main window are queued and announced to the
 * pages, while a drop on a reader loads one Markdown file and answers that reader alone. A
 * reader's focus and destruction are passed on to the floating-window code, which keeps the
 * registry.
 */
#include "desktop/window_events.hpp"

#include <algorithm>
#include <filesystem>
#include <type_traits>

#include "desktop/float_windows.hpp"
#include "lib/documents/loader.hpp"
#include "lib/documents/paths.hpp"
#include "lib/launch.hpp"
#include "watch/watch_list.hpp"

namespace quorvale {

namespace ev = framework::window_event;

namespace {

void on_main_window_event(framework::App& app, const framework::WindowEvent& event) {
    // The lambda is compiled once per event type, so `if constexpr` lets a branch read fields such
    // as `paths` that other types lack. An event without a branch does nothing.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Destroyed>) {
                for (auto& window : app.windows()) {
                    if (is_float_label(window.label()) || window.label() == "pdf-export") window.close();
                }
            } else if constexpr (std::is_same_v<E, ev::DragEnter>) {
                app.emit("quorvale://drag", true);
            } else if constexpr (std::is_same_v<E, ev::DragLeave>) {
                app.emit("quorvale://drag", false);
            } else if constexpr (std::is_same_v<E, ev::DragDrop>) {
                PENDING.append(e.paths);
                app.emit("quorvale://drag", false);
                app.emit("quorvale://pending", nullptr);
            }
        },
        event);
}

void on_float_window_event(framework::App& app, const std::string& label, const framework::WindowEvent& event) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::DragEnter>) {
                // `over` is true once one dragged path is Markdown: "a.png" with "b.md" gives
                // true, "a.png" alone false.
                app.emit_to(label, "quorvale://float-drag",
                            {{"label", label}, {"over", first_markdown_path(e.paths).has_value()}});
            } else if constexpr (std::is_same_v<E, ev::DragLeave>) {
                app.emit_to(label, "quorvale://float-drag", {{"label", label}, {"over", false}});
            } else if constexpr (std::is_same_v<E, ev::DragDrop>) {
                // Sent before the path check, so the drag mark also ends when the drop holds no
                // Markdown file.
                app.emit_to(label, "quorvale://float-drag", {{"label", label}, {"over", false}});
                const auto path = first_markdown_path(e.paths);
                if (!path) return;
                try {
                    const OpenedFile file = load_document_file(*path);
                    // No title here: the page may refuse the file (a full
                    // stack), and the title names the layer in front.
                    app.emit_to(label, "quorvale://float-open", {{"label", label}, {"file", to_json(file)}});
                } catch (const framework::CommandError& error) {
                    // A CommandError from loading reaches the page as text in place of `file`.
                    app.emit_to(label, "quorvale://float-open", {{"label", label}, {"error", error.what()}});
                }
            } else if constexpr (std::is_same_v<E, ev::Focused>) {
                if (e.gained) on_float_focused(label);
            } else if constexpr (std::is_same_v<E, ev::Destroyed>) {
                on_float_destroyed(app, label);
            }
        },
        event);
}

}  // namespace

std::optional<std::string> first_markdown_path(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto extension = lower_extension(path);
        // The order of the list decides: "a.txt", "b.md", "c.markdown" gives "b.md", and the last
        // is never looked at.
        if (extension == "md" || extension == "markdown") return path;
    }
    return std::nullopt;
}

void on_window_event(framework::App& app, const std::string& label, const framework::WindowEvent& event) {
    if (label == "main") {
        on_main_window_event(app, event);
    } else if (is_float_label(label)) {
        on_float_window_event(app, label, event);
    }
}

}  // namespace quorvale
