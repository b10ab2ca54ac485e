/*
 * Turns a typed name into a file name and moves a loaded document to it within its folder. The
 * typed text is trimmed, checked and given an extension, and only then does `rename_loaded_file`
 * build the target from the document's `path_key` and touch the disk. The move prefers a rename
 * that refuses an existing target, falls back to a hard link, and replaces only when both names
 * are one directory entry. The list of loaded paths is updated last. Failures leave as a
 * `CommandError` through `fail`.
 */
#include "lib/documents/rename.hpp"

#include "framework/text.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/documents/paths.hpp"
#include "lib/documents/text.hpp"

namespace quorvale {
namespace {

constexpr const char* kExists = "A file with that name already exists";

struct CodePoint {
    char32_t value;   // 0xFFFFFFFF for a byte that starts no valid sequence
    std::size_t at;   // byte offset
    std::size_t size; // bytes
};

// Lies above U+10FFFF, so it can't be confused with a real character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t size = byte < 0x80 ? 1 : byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        char32_t value = size == 1 ? byte : size == 2 ? (byte & 0x1F) : size == 3 ? (byte & 0x0F) : (byte & 0x07);
        bool ok = size > 0 && i + size <= text.size();
        for (std::size_t k = 1; ok && k < size; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 AF, for instance,
        // adds up to 0x2F, a "/" that must be written as one byte.
        ok = ok && !(size == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) &&
             !(size == 4 && (value < 0x10000 || value > 0x10FFFF));
        if (!ok) {
            // Consumes a single byte, so decoding resumes at the very next one and the entries
            // together still cover the whole text.
            out.push_back({kInvalid, i, 1});
            i += 1;
        } else {
            out.push_back({value, i, size});
            i += size;
        }
    }
    return out;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_refused(char32_t c) {
    static constexpr std::string_view kRefused = "<>:\"/\\|?*";
    if (c == kInvalid || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    // The range test has to come first, because the cast keeps only the low byte: U+013C would
    // turn into 0x3C, which is "<".
    return c < 0x80 && kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_reserved_device(std::string_view name) {
    // Only the part before the first "." decides, so "CON.notes.md" is refused just like "con".
    std::string stem = framework::ascii_lower(name.substr(0, name.find('.')));
    if (stem.empty()) return false;
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// The extension after the last ".", none for a name whose only "." leads.
std::optional<std::string_view> own_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

[[noreturn]] void fail(const std::string& text) { throw framework::CommandError(text); }

// One directory entry seen under both names: a change of letter case on a
// mount that ignores case. A second hard link has the same inode but is
// another entry, so it must not count.
bool one_entry_for_both(const std::string& from, const std::string& to) {
    struct stat a, b;
    // Links are not followed here: a symbolic link to the source has an inode of its own and so
    // counts as an existing target.
    if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == 1;
}

// For file systems without the no-replace flag: a new link fails when the
// target exists, just as the flag would. Answers 0, or -1 with errno set.
int link_then_unlink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    if (::unlink(from.c_str()) == 0) return 0;
    // Removing the new link may overwrite errno, and the caller needs the reason why the old name
    // could not be removed.
    int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return -1;
}

void move_without_replacing(const std::string& from, const std::string& to) {
    int moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // These codes are taken to mean that the flag or the call is unsupported. Others, EEXIST
    // included, go on to the handling below.
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) moved = link_then_unlink(from, to);
    if (moved == 0) return;
    int error = errno;
    if (error == EEXIST) {
        if (!one_entry_for_both(from, to)) fail(kExists);
        // The flag refuses "Notes.md" to "notes.md" where both reach the same entry, so this case
        // needs a rename without it.
        if (::rename(from.c_str(), to.c_str()) == 0) return;
        error = errno;
    }
    fail(framework::os_error_text(error));
}

}  // namespace

framework::Json to_json(const RenamedFile& file) {
    return framework::Json{{"name", file.name}, {"path", file.path}};
}

// "  notes. . " first loses its outer white space, then "notes. ." loses its tail byte by byte and
// leaves "notes". A name of dots alone ends up empty, which `rename_name_error` refuses.
std::string clean_rename_name(std::string_view typed) {
    auto points = decode(typed);
    std::size_t first = 0;
    std::size_t last = points.size();
    while (first < last && is_white_space(points[first].value)) ++first;
    while (last > first && is_white_space(points[last - 1].value)) --last;
    if (first == last) return {};
    std::string cleaned(typed.substr(points[first].at, points[last - 1].at + points[last - 1].size - points[first].at));
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
    return cleaned;
}

std::optional<std::string> rename_name_error(std::string_view cleaned) {
    // The limit counts bytes: 80 characters of three bytes each just fit.
    if (cleaned.empty() || cleaned.size() > kMaxRenameBytes) return "Name is empty or too long";
    for (const CodePoint& point : decode(cleaned))
        if (is_refused(point.value)) return "Name contains characters Windows does not allow";
    if (is_reserved_device(cleaned)) return "That name is reserved by Windows";
    return std::nullopt;
}

// Next to "/a/b.txt", "v1.2" becomes "v1.2.txt", since "2" is not one of the three accepted
// extensions, while "v1.MD" stays as typed. A current name without an extension, or with an empty
// one such as "b.", gives "md".
std::string renamed_file_name(std::string_view cleaned, std::string_view current_path) {
    if (auto typed = own_extension(cleaned)) {
        std::string lower = framework::ascii_lower(*typed);
        if (lower == "md" || lower == "markdown" || lower == "txt") return std::string(cleaned);
    }
    std::string current = path_file_name(current_path).value_or("");
    auto kept = own_extension(current);
    return std::string(cleaned) + "." + std::string(kept && !kept->empty() ? *kept : "md");
}

RenamedFile rename_loaded_file(const std::string& path, const std::string& name, LoadedPaths& loaded,
                               const std::function<void()>& before_disk) {
    if (!loaded.contains(path)) fail("This file can't be renamed from here");
    std::string cleaned = clean_rename_name(name);
    if (auto error = rename_name_error(cleaned)) fail(*error);
    std::string file_name = renamed_file_name(cleaned, path);

    std::string key = path_key(path);
    auto slash = key.rfind('/');
    // A bare "b.md" has no slash and "/" has no last component, so neither yields a folder and a
    // file to rename.
    if (slash == std::string::npos || !path_file_name(key)) fail("File has no folder");
    // For "/a/b.md" the slash is at index 2, so the first three bytes, "/a/", are kept in front of
    // the new name.
    std::string target = key.substr(0, slash + 1) + file_name;

    // An unchanged name skips the disk, where the file itself would count as an existing target.
    if (path_key(target) != key) {
        if (before_disk) before_disk();
        move_without_replacing(path, target);
    }
    // Reached only when nothing threw, so after a failed move the old path stays listed and can be
    // tried again.
    loaded.replace(path, target);
    // Only the answer is made valid UTF-8; the disk and the list get the raw bytes.
    return RenamedFile{utf8_lossy(file_name), utf8_lossy(target)};
}

framework::Json rename_markdown_body(framework::App&, const framework::Invocation& invocation) {
    std::string path = invocation.arg_string("path");
    std::string name = invocation.arg_string("name");
    if (invocation.window() != "main") fail("Only the main window can rename files");
    return to_json(rename_loaded_file(path, name, LOADED_PATHS));
}

}  // namespace quorvale
