/*
 * Decides from the plugin settings whether updates are switched on, and guards the slot that
 * carries a found update from check to install. The key test trims Unicode white space by decoding
 * UTF-8 from both ends, then looks for signs of a placeholder. Storing and taking run through
 * locked(), which refuses a poisoned slot before touching it.
 */
#include "updates/update_config.hpp"

#include <algorithm>
#include <string_view>

#include "framework/command.hpp"

namespace quorvale {

namespace {

// One code point from UTF-8 at `pos`; `len` is 0 when the bytes are not valid.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t& len) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t need = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    len = 0;
    if (need == 0 || pos + need > text.size()) return 0;
    // The mask keeps the payload bits of the lead byte: for C2 A0, need is 2, 0x7F >> 2 is 0x1F,
    // the lead gives 2, and (2 << 6) | 0x20 is U+00A0.
    char32_t cp = need == 1 ? lead : lead & (0x7F >> need);
    for (std::size_t i = 1; i < need; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    len = need;
    return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        char32_t c = decode_at(text, begin, len);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;  // step back to the lead byte
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 0;
        char32_t c = decode_at(text, start, len);
        // The decoded character must reach exactly to end. For a space followed by a stray 0x80,
        // len is 1 but end - start is 2, so trimming stops and both bytes stay.
        if (len != end - start || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

bool is_updater_configured(const std::map<std::string, Json>& plugins) {
    auto entry = plugins.find("updater");
    if (entry == plugins.end() || !entry->second.is_object()) return false;
    auto key = entry->second.find("pubkey");
    if (key == entry->second.end() || !key->is_string()) return false;
    const std::string& raw = key->get_ref<const std::string&>();
    std::string_view trimmed = trim_white_space(raw);
    if (trimmed.size() <= 40) return false;
    std::string upper(trimmed);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (upper.find("REPLACE") != std::string::npos) return false;
    return trimmed.find('<') == std::string_view::npos;
}

// Runs with mutex_ already held by locked(); the mutex is not recursive, so it must not be locked
// again here.
void PendingUpdate::ensure_usable() const {
    if (poisoned_) throw framework::CommandError(kUpdateStateUnavailable);
}

void PendingUpdate::store(std::optional<FoundUpdate> update) {
    locked([&] { slot_ = std::move(update); });
}

std::optional<FoundUpdate> PendingUpdate::take() {
    // A moved-from optional still holds a value, so exchange is needed to leave the slot really
    // empty.
    return locked([&] { return std::exchange(slot_, std::nullopt); });
}

// Takes the lock itself, since locked() would throw in the very case being asked about.
bool PendingUpdate::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

}  // namespace quorvale
