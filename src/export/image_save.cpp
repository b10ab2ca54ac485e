// `save_image`: an image card's PNG bytes, written where the reader chooses.
#include <filesystem>

#include "export/atomic_file.hpp"
#include "export/pdf_export.hpp"
#include "export/pdf_options.hpp"
#include "export/save_target.hpp"

namespace quorvale {

using framework::CommandError;
using framework::Json;

namespace {

constexpr unsigned char kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kMaxImageNameChars = 120;

// Turns a JSON array of numbers into raw bytes, one number to a byte. Each item is checked before
// the cast narrows it: 137 becomes the byte 0x89, while 256, -1 and 1.5 go to fail_arg. Nothing
// after fail_arg guards against a bad item, so that call has to end the command by throwing.
std::string png_bytes(const framework::Invocation& invocation) {
    const Json& data = invocation.arg_value("data");
    if (!data.is_array())
        invocation.fail_arg("data", "invalid type: " + framework::describe_json_type(data) + ", expected a sequence");
    std::string bytes;
    bytes.reserve(data.size());
    for (const Json& item : data) {
        if (!item.is_number_integer())
            invocation.fail_arg("data", "invalid type: " + framework::describe_json_type(item) + ", expected u8");
        // An unsigned number too large for int64_t comes out negative here, so the range check
        // still refuses it.
        const auto value = item.get<std::int64_t>();
        if (value < 0 || value > 255)
            invocation.fail_arg("data", "invalid value: " + framework::describe_json_type(item) + ", expected u8");
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

bool is_png(const std::string& bytes) {
    // The length test comes first because std::equal reads eight bytes from the start whatever the
    // string holds. The comparison is unsigned: as a signed char, 0x89 would be negative and not
    // match.
    if (bytes.size() < sizeof kPngSignature || bytes.size() > kMaxPreviewBytes) return false;
    return std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// At most 120 characters; controls and the characters no file name may
// hold on any system become blanks.
std::string clean_image_name(const std::string& name) {
    std::string out;
    std::size_t count = 0;
    // count goes up by one per character while i moves by its bytes, so the limit does not cut a
    // character in two: "a:保" is three steps over five bytes and gives "a 保".
    for (std::size_t i = 0; i < name.size() && count < kMaxImageNameChars; ++count) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string one = name.substr(i, length);
        // U+0080 to U+009F are the bytes C2 80 to C2 9F, so the second byte decides.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(one[1]) <= 0x9F;
        if (lead < 0x20 || lead == 0x7F || c1 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(lead)) !=
                                                    std::string_view::npos)
            one = " ";
        out += one;
        i += length;
    }
    return out;
}

}  // namespace

Json save_image(framework::App& app, const framework::Invocation& invocation) {
    const std::string label = invocation.window();
    const std::string name = invocation.arg_string("name");
    const std::string bytes = png_bytes(invocation);
    if (label != "main") throw CommandError("Only the main window can save images");
    if (!is_png(bytes)) throw CommandError("Not a PNG image");
    framework::SaveDialogOptions dialog{
        .title = "保存图片 / Save image", .filters = {{"PNG", {"png"}}}, .file_name = clean_image_name(name), .directory = {}};
    // Runs again only when adding the extension led to a file that exists. For "photo" with a
    // "photo.png" beside it, the dialog opens again on that name; choosing it then makes target
    // equal path and the file is replaced. Cancelling in any round returns null and writes
    // nothing.
    for (;;) {
        const auto chosen = app.save_file(dialog);
        if (!chosen) return nullptr;
        const std::string path = chosen_local_path(*chosen);
        const std::string target = has_extension(path, "png") ? path : with_extension(path, "png");
        // The dialog confirmed only the name the reader typed: a different
        // file that is already there is asked about again under its own name.
        std::error_code error;
        if (target != path && std::filesystem::exists(target, error)) {
            const std::filesystem::path again(target);
            dialog.file_name = again.filename().string();
            dialog.directory = again.parent_path().string();
            continue;
        }
        if (auto failure = replace_file_atomically(target, bytes)) throw CommandError(*failure);
        return target;
    }
}

}  // namespace quorvale
