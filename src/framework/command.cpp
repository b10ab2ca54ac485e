/*
 * Reads a command's arguments out of its JSON, words the errors for bad ones and runs the body
 * that uses them. Most typed readers fetch their value through arg_value(), check its type and on
 * a mismatch call fail_arg(), which throws CommandError; arg_optional_string() does its own lookup
 * because absence is no error there. answer_with() catches what the body throws and rejects with
 * its text, so a reader can throw from deep inside a body.
 */
#include "framework/command.hpp"

#include <cmath>
#include <cstdio>

namespace framework {

namespace {

// Rust's Debug form of a string, which is what the JSON reader quotes.
std::string debug_quote(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned so that UTF-8 bytes from 0x80 up do not compare below 0x20 and pass
    // through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Shortest round-trip form with a decimal point, as the JSON reader prints floats.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[32];
    // Adds digits until the text reads back as the same value: 1.23 gives "1", then "1.2", then
    // "1.23" and stops. 17 digits are enough for any finite double; NaN would never compare equal,
    // so it is handled above.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    std::string text = buf;
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = e == std::string::npos ? "" : text.substr(e + 1);
    if (!exponent.empty()) {
        // "1e+20" -> "1e20", "1e-07" -> "1e-7"
        bool negative = exponent[0] == '-';
        size_t start = (exponent[0] == '-' || exponent[0] == '+') ? 1 : 0;
        while (start + 1 < exponent.size() && exponent[start] == '0') ++start;
        return mantissa + "e" + (negative ? "-" : "") + exponent.substr(start);
    }
    // Keeps a whole float apart from an integer: 5.0 prints as "5" and becomes "5.0".
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    return mantissa;
}

}  // namespace

std::string describe_json_type(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // Kept apart from the signed case because values above the int64 maximum are stored as
        // unsigned and would not fit there.
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string: return "string " + debug_quote(value.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "unknown";
}

const std::string& Invocation::window() const {
    if (!window_label || window_label->empty()) throw CommandError("current webview is not a WebviewWindow");
    return *window_label;
}

void Invocation::fail_arg(const std::string& key, const std::string& detail) const {
    throw CommandError("invalid args `" + key + "` for command `" + name + "`: " + detail);
}

const Json& Invocation::arg_value(const std::string& key) const {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) return *it;
    }
    // Also reached when args is not an object. No return has to follow, as fail_arg() is declared
    // [[noreturn]].
    fail_arg(key, "command " + name + " missing required key " + key);
}

std::string Invocation::arg_string(const std::string& key) const {
    const Json& value = arg_value(key);
    // A null argument is present, so it fails here with "invalid type: null, expected a string"
    // and not as a missing key.
    if (!value.is_string()) fail_arg(key, "invalid type: " + describe_json_type(value) + ", expected a string");
    return value.get<std::string>();
}

bool Invocation::arg_bool(const std::string& key) const {
    const Json& value = arg_value(key);
    if (!value.is_boolean()) fail_arg(key, "invalid type: " + describe_json_type(value) + ", expected a boolean");
    return value.get<bool>();
}

std::vector<std::string> Invocation::arg_string_list(const std::string& key) const {
    const Json& value = arg_value(key);
    if (!value.is_array()) fail_arg(key, "invalid type: " + describe_json_type(value) + ", expected a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        // The first wrong item fails the whole list, and the text describes that item: ["a", 5]
        // reports integer `5`, not the sequence.
        if (!item.is_string()) fail_arg(key, "invalid type: " + describe_json_type(item) + ", expected a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::string> Invocation::arg_optional_string(const std::string& key) const {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) fail_arg(key, "invalid type: " + describe_json_type(*it) + ", expected a string");
    return it->get<std::string>();
}

void answer_with(Invocation& invocation, const std::function<Json()>& body) {
    // With nobody to answer, the body is not run at all, so its side effects do not happen either.
    if (!invocation.responder) return;
    try {
        // body() finishes before resolve() is entered, so if it throws, the answer is still unsent
        // and reject() can deliver the error.
        invocation.responder->resolve(body());
    } catch (const CommandError& error) {
        invocation.responder->reject(error.what());
    } catch (const std::exception& error) {
        invocation.responder->reject(error.what());
    }
}

}  // namespace framework
