// The shell's record of the open floating readers: the order in which they
// were created and last focused, the window marked as drop target, and the
// layers each one last said it holds. Plain memory behind one lock; callers
// copy what they need and act on windows only after releasing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/documents/document.hpp"

namespace quorvale {

inline constexpr std::size_t kMaxFloatWindows = 3;
inline constexpr std::size_t kMaxFloatLayers = 5;
inline constexpr const char* kFloatPrefix = "float-";

// A label of the floating-reader form: "float-" and at least nothing more.
bool is_float_label(std::string_view label);

// One layer as a floating reader reports it: the shared document id and the
// file path (empty when the layer has no file).
struct LayerRef {
    std::string id;
    std::string path;
    bool operator==(const LayerRef&) const = default;
};

// Where a new layer goes.
struct FloatTarget {
    enum class Kind { NewWindow, Full, Existing };
    Kind kind = Kind::NewWindow;
    std::string label;  // for Existing
    bool operator==(const FloatTarget&) const = default;
};

// The registry's fields. Every member function expects the lock to be held
// by the caller (see FloatRegistry::with).
struct FloatRegistryState {
    std::vector<std::string> creation_order;
    std::vector<std::string> focus_order;  // most recently focused last
    std::optional<std::string> hover_target;
    std::map<std::string, std::vector<LayerRef>> layers;
    // Windows whose page listens for events (it asked to be shown), and the
    // layers handed to the others until it does: an event sent to a page
    // still loading would be lost, and with it a moved layer.
    std::set<std::string> ready;
    std::map<std::string, std::vector<framework::Json>> held_adds;
    // The layer a window was made for when it left another window, until
    // the page has taken it.
    std::map<std::string, framework::Json> made_for;
    // Layers handed to a window that its last report does not show yet.
    // They count as its layers: the report lags the page, and a page asked
    // for more than it can hold would refuse them.
    std::map<std::string, std::vector<LayerRef>> in_flight;
    // Windows counted and targeted from the moment they are chosen, until
    // their window has been built.
    std::set<std::string> building;

    void record_focus(const std::string& label);
    // A window's report: its layers, which settle the handed ones it shows
    // (by id, or by path when the page merged them with a layer it held).
    void set_layers(const std::string& label, std::vector<LayerRef> list);
    // A layer handed to a window that has room, counted until it is settled;
    // false when the window is full.
    bool take_layer(const std::string& label, LayerRef layer);
    // The window refused a handed layer, or it never reached it.
    void settle(const std::string& label, const std::string& id);
    enum class Reserve { Made, Full, Taken };
    // Registers a window about to be built, with its first layer, as the
    // most recently focused one: Full at the window limit, Taken when the
    // label is known already.
    Reserve begin_window(const std::string& label, LayerRef first);
    // Drops every trace of the window and hands back the layers its page
    // never took (the one it was made for first, then the held adds), so
    // that they can go elsewhere.
    std::vector<framework::Json> forget(const std::string& label);
    // Hands back the payload when the window's page is ready for it; else
    // keeps it for `mark_ready`.
    std::optional<framework::Json> hold_add_until_ready(const std::string& label, framework::Json payload);
    // The payloads kept for the window, in arrival order.
    std::vector<framework::Json> mark_ready(const std::string& label);
    // Keeps in the focus order only labels that still name a window, or
    // one being built.
    void prune(const std::set<std::string>& existing);

    std::size_t window_count() const { return focus_order.size(); }
    // Reported layers and those handed over since.
    std::size_t layer_count(const std::string& label) const;
    bool is_full(const std::string& label) const { return layer_count(label) >= kMaxFloatLayers; }
    bool in_focus_order(const std::string& label) const;

    // The most recently focused window holding the document, or handed it:
    // same id, or the same non-empty path. Paths compare byte for byte, as
    // the page compares them: on Linux "Notes.md" and "notes.md" are two files.
    std::optional<std::string> find_holder(const Document& document) const;
    FloatTarget choose_target(bool new_stack) const;

    // Where `open_float` puts a document, decided and claimed at once so
    // that concurrent opens count each other: the holder, or the target
    // (a new window already begun, or an existing one that took the layer).
    struct Placement {
        std::optional<std::string> holder;
        FloatTarget target;
        bool begun = false;  // NewWindow: this call registered the window
    };
    // `seek_holder` false: the holder found before has gone.
    Placement place(const Document& document, bool new_stack, bool seek_holder = true);

    // Every layer path, empty ones included, window by window.
    std::vector<std::string> layer_paths() const;
};

class FloatRegistry {
public:
    template <class F>
    auto with(F&& fn) -> decltype(fn(std::declval<FloatRegistryState&>())) {
        std::lock_guard lock(mutex_);
        return fn(state_);
    }

private:
    std::mutex mutex_;
    FloatRegistryState state_;
};

// The process's one registry, made on first use.
FloatRegistry& float_registry();

}  // namespace quorvale
