// Brotli-compresses a text the way the asset set stores its files.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> compress(const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}
