#include "desktop/float_registry.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorvale {

bool is_float_label(std::string_view label) { return label.rfind(kFloatPrefix, 0) == 0; }

std::string unicode_lower(const std::string& text) {
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
    // Ill-formed UTF-8 would come back with replacement characters; compare
    // such text as bytes instead.
    std::string round;
    wide.toUTF8String(round);
    if (round != text) return text;
    std::string out;
    wide.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void FloatRegistryState::record_focus(const std::string& label) {
    std::erase(focus_order, label);
    focus_order.push_back(label);
    if (std::find(creation_order.begin(), creation_order.end(), label) == creation_order.end())
        creation_order.push_back(label);
}

void FloatRegistryState::set_layers(const std::string& label, std::vector<LayerRef> list) {
    layers[label] = std::move(list);
}

std::vector<framework::Json> FloatRegistryState::forget(const std::string& label) {
    std::erase(focus_order, label);
    std::erase(creation_order, label);
    layers.erase(label);
    ready.erase(label);
    if (hover_target == label) hover_target.reset();
    std::vector<framework::Json> untaken;
    if (auto first = made_for.find(label); first != made_for.end()) {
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
    if (ready.count(label)) return payload;
    held_adds[label].push_back(std::move(payload));
    return std::nullopt;
}

std::vector<framework::Json> FloatRegistryState::mark_ready(const std::string& label) {
    ready.insert(label);
    made_for.erase(label);
    auto it = held_adds.find(label);
    if (it == held_adds.end()) return {};
    std::vector<framework::Json> out = std::move(it->second);
    held_adds.erase(it);
    return out;
}

void FloatRegistryState::prune(const std::set<std::string>& existing) {
    std::erase_if(focus_order, [&](const std::string& label) { return !existing.count(label); });
}

std::size_t FloatRegistryState::layer_count(const std::string& label) const {
    auto it = layers.find(label);
    return it == layers.end() ? 0 : it->second.size();
}

bool FloatRegistryState::in_focus_order(const std::string& label) const {
    return std::find(focus_order.begin(), focus_order.end(), label) != focus_order.end();
}

std::optional<std::string> FloatRegistryState::find_holder(const Document& document) const {
    const std::string path = document.path.empty() ? std::string() : unicode_lower(document.path);
    for (auto label = focus_order.rbegin(); label != focus_order.rend(); ++label) {
        auto entry = layers.find(*label);
        if (entry == layers.end()) continue;
        for (const LayerRef& layer : entry->second) {
            if (layer.id == document.id) return *label;
            if (!path.empty() && !layer.path.empty() && unicode_lower(layer.path) == path) return *label;
        }
    }
    return std::nullopt;
}

FloatTarget FloatRegistryState::choose_target(bool new_stack) const {
    const std::size_t n = window_count();
    const FloatTarget fresh = n < kMaxFloatWindows ? FloatTarget{FloatTarget::Kind::NewWindow, {}}
                                                   : FloatTarget{FloatTarget::Kind::Full, {}};
    if (new_stack || n == 0) return fresh;
    const std::string& last = focus_order.back();
    if (layer_count(last) > kMaxFloatLayers - 1) return fresh;
    return {FloatTarget::Kind::Existing, last};
}

std::vector<std::string> FloatRegistryState::layer_paths() const {
    std::vector<std::string> out;
    for (const auto& [label, list] : layers)
        for (const LayerRef& layer : list) out.push_back(layer.path);
    return out;
}

FloatRegistry& float_registry() {
    static FloatRegistry registry;
    return registry;
}

}  // namespace quorvale
