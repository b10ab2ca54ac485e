// The record in which the page hands one document, with the way it is shown,
// to the shell (floating readers, export).
#pragma once

#include <cstdint>
#include <string>

#include "framework/command.hpp"

namespace quorvale {

struct Document {
    std::string id;
    std::string name;
    std::string content;
    std::string lang;
    std::string theme;
    std::string reading;
    std::string tone;
    std::string font;
    std::uint8_t size = 0;
    std::string path;
};

// Reads `args[key]` as an object or as an array of 9 or 10 elements in field
// order. Failures throw framework::CommandError with the framework's argument
// error: "invalid args `{key}` for command `{command}`: {reason}".
Document deserialize_document(const framework::Json& args, const std::string& key, const std::string& command);

// Throws framework::CommandError("Invalid document") unless the record is one
// the shell may hand on.
void validate_document(const Document& document);

// The ten keys, `size` as a number.
framework::Json serialize_document(const Document& document);

}  // namespace quorvale
