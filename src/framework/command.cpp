// Minimal argument readers for page commands.
#include "framework/command.hpp"

#include <sstream>

namespace framework {

const std::string& Invocation::window() const {
    if (!window_label) throw CommandError("current webview is not a WebviewWindow");
    return *window_label;
}

void Invocation::fail_arg(const std::string& key, const std::string& detail) const {
    throw CommandError("invalid args `" + key + "` for command `" + name + "`: " + detail);
}

const Json& Invocation::arg_value(const std::string& key) const {
    auto it = args.find(key);
    if (it == args.end()) fail_arg(key, "command " + name + " missing required key " + key);
    return *it;
}

std::string Invocation::arg_string(const std::string& key) const {
    const Json& value = arg_value(key);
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
    std::vector<std::string> list;
    for (const Json& item : value) {
        if (!item.is_string()) fail_arg(key, "invalid type: " + describe_json_type(item) + ", expected a string");
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<std::string> Invocation::arg_optional_string(const std::string& key) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return arg_string(key);
}

std::string describe_json_type(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: {
            std::string text = value.dump();
            if (text.find_first_of(".eE") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

void answer_with(Invocation& invocation, const std::function<Json()>& body) {
    try {
        Json value = body();
        if (invocation.responder) invocation.responder->resolve(value);
    } catch (const std::exception& error) {
        if (invocation.responder) invocation.responder->reject(error.what());
    }
}

}  // namespace framework
