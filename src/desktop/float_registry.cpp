/*
 * Keeps the bookkeeping that decides which floating window receives a document. A placement first
 * looks for a window already holding it, then picks a target and claims it within the same call,
 * so the next placement sees the new counts. A handed layer counts as in flight until a report
 * shows it or it is settled, while payloads for a page that is not ready wait until it is marked
 * ready or the window is forgotten. The focus order doubles as the list of counted windows.
 */
#include "desktop/float_registry.hpp"

#include <algorithm>

namespace quorvale {

bool is_float_label(std::string_view label) { return label.rfind(kFloatPrefix, 0) == 0; }

void FloatRegistryState::record_focus(const std::string& label) {
    // Removing the label first keeps it unique, which matters because the length of this list is
    // the window count; the creation order keeps its original position.
    std::erase(focus_order, label);
    focus_order.push_back(label);
    if (std::find(creation_order.begin(), creation_order.end(), label) == creation_order.end())
        creation_order.push_back(label);
}

void FloatRegistryState::set_layers(const std::string& label, std::vector<LayerRef> list) {
    if (auto handed = in_flight.find(label); handed != in_flight.end()) {
        // Settles handed layers before the report replaces the old list, so a layer is not counted
        // both as shown and in flight. Empty paths never match each other, since two layers
        // without files are different documents.
        std::erase_if(handed->second, [&](const LayerRef& layer) {
            return std::any_of(list.begin(), list.end(), [&](const LayerRef& shown) {
                return shown.id == layer.id || (!layer.path.empty() && shown.path == layer.path);
            });
        });
        if (handed->second.empty()) in_flight.erase(handed);
    }
    layers[label] = std::move(list);
}

bool FloatRegistryState::take_layer(const std::string& label, LayerRef layer) {
    // Fullness includes layers still in flight: 3 reported and 2 handed over make 5, so a further
    // one is refused.
    if (is_full(label)) return false;
    in_flight[label].push_back(std::move(layer));
    return true;
}

// An unknown label or id changes nothing, so settling a layer that a report has already cleared is
// harmless.
void FloatRegistryState::settle(const std::string& label, const std::string& id) {
    auto handed = in_flight.find(label);
    if (handed == in_flight.end()) return;
    auto it = std::find_if(handed->second.begin(), handed->second.end(),
                           [&](const LayerRef& layer) { return layer.id == id; });
    if (it != handed->second.end()) handed->second.erase(it);
    if (handed->second.empty()) in_flight.erase(handed);
}

FloatRegistryState::Reserve FloatRegistryState::begin_window(const std::string& label, LayerRef first) {
    // The limit is tested first, so a known label also gets Full when the limit is reached.
    if (window_count() >= kMaxFloatWindows) return Reserve::Full;
    if (building.count(label) || layers.count(label) || in_focus_order(label)) return Reserve::Taken;
    building.insert(label);
    set_layers(label, {std::move(first)});
    // This puts the label in the focus order, which is what makes the window count towards the
    // limit and become the next default target.
    record_focus(label);
    return Reserve::Made;
}

std::vector<framework::Json> FloatRegistryState::forget(const std::string& label) {
    std::erase(focus_order, label);
    std::erase(creation_order, label);
    layers.erase(label);
    in_flight.erase(label);
    building.erase(label);
    ready.erase(label);
    if (hover_target == label) hover_target.reset();
    std::vector<framework::Json> untaken;
    if (auto first = made_for.find(label); first != made_for.end()) {
        // Payloads are moved out before their entries are erased; a window that was marked ready
        // has no first payload left here.
        untaken.push_back(std::move(first->second));
        made_for.erase(first);
    }
    if (auto held = held_adds.find(label); held != held_adds.end()) {
        for (auto& payload : held->second) untaken.push_back(std::move(payload));
        held_adds.erase(held);
    }
    return untaken;
}

std::optional<framework::Json> FloatRegistryState::hold_add_until_ready(const std::string& label,
                                                                        framework::Json payload) {
    // A ready window stores nothing, so the caller must deliver the returned payload itself.
    if (ready.count(label)) return payload;
    held_adds[label].push_back(std::move(payload));
    return std::nullopt;
}

std::vector<framework::Json> FloatRegistryState::mark_ready(const std::string& label) {
    ready.insert(label);
    // A page that is ready is taken to have its first layer, so a later forget will not hand that
    // one back.
    made_for.erase(label);
    auto it = held_adds.find(label);
    if (it == held_adds.end()) return {};
    std::vector<framework::Json> out = std::move(it->second);
    held_adds.erase(it);
    return out;
}

// Only the focus order shrinks; layers and held payloads of a vanished window stay until forget is
// called. Labels in building are spared because their windows may not be in the existing set yet.
void FloatRegistryState::prune(const std::set<std::string>& existing) {
    std::erase_if(focus_order,
                  [&](const std::string& label) { return !existing.count(label) && !building.count(label); });
}

std::size_t FloatRegistryState::layer_count(const std::string& label) const {
    auto shown = layers.find(label);
    auto handed = in_flight.find(label);
    return (shown == layers.end() ? 0 : shown->second.size()) + (handed == in_flight.end() ? 0 : handed->second.size());
}

bool FloatRegistryState::in_focus_order(const std::string& label) const {
    return std::find(focus_order.begin(), focus_order.end(), label) != focus_order.end();
}

std::optional<std::string> FloatRegistryState::find_holder(const Document& document) const {
    // Run on both the reported and the in-flight table, so a document just handed over is found
    // before the page reports it.
    const auto holds = [&](const std::map<std::string, std::vector<LayerRef>>& table, const std::string& label) {
        auto entry = table.find(label);
        if (entry == table.end()) return false;
        return std::any_of(entry->second.begin(), entry->second.end(), [&](const LayerRef& layer) {
            return layer.id == document.id || (!document.path.empty() && layer.path == document.path);
        });
    };
    for (auto label = focus_order.rbegin(); label != focus_order.rend(); ++label)
        if (holds(layers, *label) || holds(in_flight, *label)) return *label;
    return std::nullopt;
}

FloatTarget FloatRegistryState::choose_target(bool new_stack) const {
    const std::size_t n = window_count();
    const FloatTarget fresh = n < kMaxFloatWindows ? FloatTarget{FloatTarget::Kind::NewWindow, {}}
                                                   : FloatTarget{FloatTarget::Kind::Full, {}};
    if (new_stack || n == 0) return fresh;
    const std::string& last = focus_order.back();
    // Same threshold as is_full: at 5 layers the last focused window is passed over for a new one,
    // or Full at 3 windows. Other windows with room are not tried.
    if (layer_count(last) > kMaxFloatLayers - 1) return fresh;
    return {FloatTarget::Kind::Existing, last};
}

FloatRegistryState::Placement FloatRegistryState::place(const Document& document, bool new_stack,
                                                        bool seek_holder) {
    Placement placed;
    if (seek_holder) placed.holder = find_holder(document);
    if (placed.holder) return placed;
    placed.target = choose_target(new_stack);
    const LayerRef layer{document.id, document.path};
    if (placed.target.kind == FloatTarget::Kind::NewWindow) {
        placed.target.label = kFloatPrefix + document.id;
        // The label derives from the document id, so begun stays false if that label is already
        // registered, and the caller can tell it did not claim the window.
        placed.begun = begin_window(placed.target.label, layer) == Reserve::Made;
    } else if (placed.target.kind == FloatTarget::Kind::Existing) {
        // The result can be ignored: choose_target has just found room, and the lock held by the
        // caller keeps that true.
        take_layer(placed.target.label, layer);
    }
    return placed;
}

std::vector<std::string> FloatRegistryState::layer_paths() const {
    std::vector<std::string> out;
    for (const auto& [label, list] : layers)
        for (const LayerRef& layer : list) out.push_back(layer.path);
    return out;
}

FloatRegistry& float_registry() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static FloatRegistry registry;
    return registry;
}

}  // namespace quorvale
