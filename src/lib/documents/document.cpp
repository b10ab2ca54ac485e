/*
 * Converts a Document from and to JSON and checks its contents. The object and array readers both
 * pass values by field index to read_field, which checks the type and stores the value. They throw
 * a bare reason, and deserialize_document, which knows the key and command, wraps it into the
 * argument error. Reading settles only types and presence; the limits on contents are a separate
 * step, validate_document.
 */
#include "lib/documents/document.hpp"

#include <array>
#include <optional>

#include "lib/documents/text.hpp"

namespace quorvale {
namespace {

// A field that is not required keeps the Document's default, an empty string, when it is absent.
struct Field {
    const char* name;
    bool required;
};
// Declared order: the array form follows it.
constexpr std::array<Field, 10> kFields{{{"id", true},
                                         {"name", true},
                                         {"content", true},
                                         {"lang", true},
                                         {"theme", true},
                                         {"reading", false},
                                         {"tone", false},
                                         {"font", true},
                                         {"size", true},
                                         {"path", false}}};
// The position of "size" in kFields, the one field that is not text. It must follow if the fields
// are reordered.
constexpr std::size_t kSizeField = 8;

// Used only between the readers and deserialize_document, which catches it; callers see a
// CommandError.
struct ReadFailure {
    std::string reason;
};

// The cases repeat the positions in kFields, so both change together. Index 8 must not come here,
// as read_field handles it first; index 9, the path, takes the default branch.
std::string& text_slot(Document& d, std::size_t index) {
    switch (index) {
        case 0: return d.id;
        case 1: return d.name;
        case 2: return d.content;
        case 3: return d.lang;
        case 4: return d.theme;
        case 5: return d.reading;
        case 6: return d.tone;
        case 7: return d.font;
        default: return d.path;
    }
}

void read_field(Document& d, std::size_t index, const framework::Json& value) {
    if (index == kSizeField) {
        if (value.is_number_unsigned() || value.is_number_integer()) {
            // Signed and unsigned values are each compared in their own type, before any
            // narrowing. 0 and 255 pass, while -1 and 256 give "invalid value". A fraction such as
            // 12.5 is no integer and gives "invalid type" below.
            bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 255
                                                   : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255;
            if (!fits) throw ReadFailure{"invalid value: " + framework::describe_json_type(value) + ", expected u8"};
            d.size = static_cast<std::uint8_t>(value.get<std::int64_t>());
            return;
        }
        throw ReadFailure{"invalid type: " + framework::describe_json_type(value) + ", expected u8"};
    }
    if (!value.is_string())
        throw ReadFailure{"invalid type: " + framework::describe_json_type(value) + ", expected a string"};
    text_slot(d, index) = value.get<std::string>();
}

Document read_object(const framework::Json& object) {
    Document d;
    // Presence is tracked apart from the value, because an empty string is accepted for a required
    // field. Keys that match no field are ignored.
    std::array<bool, 10> seen{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (it.key() == kFields[i].name) {
                read_field(d, i, it.value());
                seen[i] = true;
            }
        }
    }
    // Reports the first missing field in declared order, whatever the order of the object's keys.
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i].required && !seen[i]) throw ReadFailure{std::string("missing field `") + kFields[i].name + "`"};
    return d;
}

// Position decides the field, so only the last one, the path, can be left out: nine elements pass.
// `reading` and `tone` are optional in an object, but here the required `font` and `size` come
// after them.
Document read_array(const framework::Json& array) {
    Document d;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (i < array.size()) {
            read_field(d, i, array[i]);
        } else if (kFields[i].required) {
            throw ReadFailure{"invalid length " + std::to_string(i) + ", expected struct Document with 10 elements"};
        }
    }
    // Checked last, so a wrong type among the first ten elements is reported before the excess
    // length.
    if (array.size() > kFields.size())
        throw ReadFailure{"invalid length " + std::to_string(array.size()) + ", expected fewer elements in array"};
    return d;
}

// Plain ASCII ranges, so the result does not depend on the locale as std::isalnum would.
bool is_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool document_is_valid(const Document& d) {
    // The empty string is allowed here and in `tones` because both fields may be absent from the
    // input.
    static constexpr std::array<const char*, 7> readings{"", "default", "grid", "academic", "terminal", "typewriter",
                                                         "screenplay"};
    static constexpr std::array<const char*, 3> tones{"", "cool", "paper"};
    auto one_of = [](const std::string& value, const auto& allowed) {
        for (const char* a : allowed)
            if (value == a) return true;
        return false;
    };
    if (!one_of(d.reading, readings) || !one_of(d.tone, tones)) return false;
    // Sizes are in bytes, not characters, and the limits themselves are allowed: a name of 1024
    // bytes passes.
    if (d.content.size() > kMaxDocumentBytes || d.name.size() > 1024) return false;
    // An id has 1 to 96 characters: `note-12` passes, `note_12` does not.
    if (d.id.empty() || d.id.size() > 96) return false;
    for (char c : d.id)
        if (!is_id_byte(c)) return false;
    return true;
}

}  // namespace

Document deserialize_document(const framework::Json& args, const std::string& key, const std::string& command) {
    auto fail = [&](const std::string& reason) -> framework::CommandError {
        return framework::CommandError("invalid args `" + key + "` for command `" + command + "`: " + reason);
    };
    auto it = args.is_object() ? args.find(key) : args.end();
    // Arguments that are not an object hold no key and get the same error. The reason names the
    // command again, as in "invalid args `doc` for command `x`: command x missing required key
    // doc".
    if (!args.is_object() || it == args.end()) throw fail("command " + command + " missing required key " + key);
    const framework::Json& value = *it;
    try {
        if (value.is_object()) return read_object(value);
        if (value.is_array()) return read_array(value);
        throw ReadFailure{"invalid type: " + framework::describe_json_type(value) + ", expected struct Document"};
    } catch (const ReadFailure& failure) {
        throw fail(failure.reason);
    }
}

void validate_document(const Document& document) {
    // One text for every broken rule; the caller is not told which field failed.
    if (!document_is_valid(document)) throw framework::CommandError("Invalid document");
}

// Uses the same key names as kFields, so read_object can read the result back. Optional fields are
// written even when empty.
framework::Json serialize_document(const Document& d) {
    return framework::Json{{"id", d.id},       {"name", d.name},       {"content", d.content}, {"lang", d.lang},
                           {"theme", d.theme}, {"reading", d.reading}, {"tone", d.tone},       {"font", d.font},
                           {"size", d.size},   {"path", d.path}};
}

}  // namespace quorvale
