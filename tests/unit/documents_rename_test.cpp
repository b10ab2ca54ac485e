/*
 * Tests renaming in two layers. The pure rules clean a typed name, check it and add an extension;
 * rename_loaded_file then applies them to real files and keeps a LoadedPaths set in step with the
 * disk. Its refusals come back as texts to compare, and after a refusal the tests also check that
 * files and set are as before. The last test goes through the command body, which works on the
 * global LOADED_PATHS instead of a set of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "documents_fake_app.hpp"
#include "documents_files.hpp"
#include "lib/documents/rename.hpp"

using documents_test::error_of;
using documents_test::ScratchDir;
using quorvale::LoadedPaths;
using quorvale::rename_loaded_file;

namespace {

// A file that cannot be opened reads as an empty string, so tests compare with content that is not
// empty.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first three texts are about the typed name alone; the last two depend on the target folder
// and on which paths were loaded.
const std::string kEmpty = "Name is empty or too long";
const std::string kChars = "Name contains characters Windows does not allow";
const std::string kReserved = "That name is reserved by Windows";
const std::string kExists = "A file with that name already exists";
const std::string kNotLoaded = "This file can't be renamed from here";

// What a typed name becomes next to `current`: the file name, or the refusal.
std::string outcome(const std::string& typed, const std::string& current = "/d/a.md") {
    // Cleaning has to come first: " . . " is not empty as typed, but nothing is left of it once
    // outer spaces and trailing dots are gone.
    std::string cleaned = quorvale::clean_rename_name(typed);
    if (auto error = quorvale::rename_name_error(cleaned)) return *error;
    return quorvale::renamed_file_name(cleaned, current);
}

std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(RenameRules, NamesAreCleanedCheckedAndGivenAnExtension) {
    struct Case {
        std::string typed;
        std::string current;
        std::string expected;
    };
    // Three bytes per character show that the limit of 240 counts bytes: 80 of them make 240 and
    // pass, 81 make 243 and fail.
    const std::string e3 = "\xE6\x96\x87";  // one three-byte character
    // The length is checked before an extension is added, so 240 letters plus ".md" pass, while
    // 232 letters plus a typed ".markdown" make 241 and fail. A typed .md, .markdown or .txt is
    // kept in its own letter case; otherwise the current file's extension is appended, so
    // "chapter" beside Notes.TXT becomes chapter.TXT. A device name is refused in any letter case
    // and with any extension, but only on an exact match: COM10 and "con " with its space pass.
    const std::vector<Case> cases = {
        // cleaning
        {"  chapter.  ", "/d/a.md", "chapter.md"},
        {"chapter. . ..  .", "/d/a.md", "chapter.md"},
        {"\xE3\x80\x80\tchapter\xC2\x85\n", "/d/a.md", "chapter.md"},  // ideographic space, tab, U+0085
        {"", "/d/a.md", kEmpty},
        {" . . ", "/d/a.md", kEmpty},
        {"...", "/d/a.md", kEmpty},
        {repeat("a", 240), "/d/a.md", repeat("a", 240) + ".md"},
        {repeat("a", 241), "/d/a.md", kEmpty},
        {repeat(e3, 80), "/d/a.md", repeat(e3, 80) + ".md"},
        {repeat(e3, 81), "/d/a.md", kEmpty},
        {repeat("a", 232) + ".markdown", "/d/a.md", kEmpty},  // the limit counts a typed extension
        // extension
        {"chapter.MD", "/d/a.md", "chapter.MD"},
        {"chapter", "/d/notes.txt", "chapter.txt"},
        {"chapter", "/d/Notes.TXT", "chapter.TXT"},
        {"chapter.final", "/d/a.md", "chapter.final.md"},
        {"chapter.Markdown", "/d/a.txt", "chapter.Markdown"},
        {"chapter.txt", "/d/a.markdown", "chapter.txt"},
        {".md", "/d/a.md", ".md.md"},
        {".md", "/d/a.markdown", ".md.markdown"},
        {"notes.md.bak", "/d/a.md", "notes.md.bak.md"},
        // reserved device names
        {"con", "/d/a.md", kReserved},
        {"Con.md", "/d/a.md", kReserved},
        {"aux.txt", "/d/a.md", kReserved},
        {"prn.notes", "/d/a.md", kReserved},
        {"NUL", "/d/a.md", kReserved},
        {"lpt0", "/d/a.md", kReserved},
        {"COM9.markdown", "/d/a.md", kReserved},
        {"COM10", "/d/a.md", "COM10.md"},
        {"CONSOLE", "/d/a.md", "CONSOLE.md"},
        {"con .md", "/d/a.md", "con .md"},
        {"COM\xC2\xB9", "/d/a.md", "COM\xC2\xB9.md"},  // superscript one is not an ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.typed, c.current), c.expected) << "'" << c.typed << "'";
}

TEST(RenameRules, EveryRefusedCharacterIsRefusedAnywhereInTheName) {
    // NUL needs the count form of the constructor, since the literal "\0" would give an empty
    // string. The two-byte entries are taken from the control range U+0080 to U+009F.
    std::vector<std::string> refused = {"<", ">", ":", "\"", "/", "\\", "|", "?", "*", "\x7F", "\xC2\x80",
                                        "\xC2\x85", "\xC2\x9F", std::string(1, '\0')};
    for (int c = 1; c <= 0x1F; ++c) refused.push_back(std::string(1, static_cast<char>(c)));
    for (const auto& ch : refused) {
        // The character goes in the middle because cleaning strips white space such as tab and
        // newline from the ends before the check could see it.
        std::string name = "a" + ch + "b";
        EXPECT_EQ(outcome(name), kChars) << "code " << static_cast<int>(static_cast<unsigned char>(ch.back()));
    }
    // Beside them, other punctuation and letters of any script pass.
    EXPECT_EQ(outcome("a'b #1 (draft) — \xC3\xA9t\xC3\xA9"), "a'b #1 (draft) — \xC3\xA9t\xC3\xA9.md");
    // U+00A0 comes right after the refused control range, so this marks its upper edge. The
    // literal is split to keep "b" out of the hex escape.
    EXPECT_EQ(outcome("a\xC2\xA0" "b"), "a\xC2\xA0" "b.md");  // a no-break space inside stays
}

// A loaded file in a scratch folder.
struct Loaded {
    ScratchDir dir;
    // A set for each test, so what one test loads or renames does not reach another.
    LoadedPaths loaded;
    std::string add(const std::string& name, const std::string& bytes) {
        std::string path = dir.write(name, bytes);
        // Puts the path in the set directly, without going through the loader.
        loaded.insert(path);
        return path;
    }
    std::string rename(const std::string& path, const std::string& name) {
        // Gives "no error" on success and drops the new name and path; tests that need those call
        // rename_loaded_file themselves.
        return error_of([&] { rename_loaded_file(path, name, loaded); });
    }
};

TEST(RenameOnDisk, RenamesTheFileAndSwapsTheLoadedPath) {
    Loaded t;
    std::string a = t.add("a.md", "alpha");
    auto renamed = rename_loaded_file(a, "  Chapter One ", t.loaded);
    EXPECT_EQ(renamed.name, "Chapter One.md");
    EXPECT_EQ(renamed.path, t.dir.path("Chapter One.md"));
    EXPECT_EQ(quorvale::to_json(renamed),
              (framework::Json{{"name", "Chapter One.md"}, {"path", t.dir.path("Chapter One.md")}}));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(read_bytes(t.dir.path("Chapter One.md")), "alpha");
    EXPECT_FALSE(t.loaded.contains(a));
    EXPECT_TRUE(t.loaded.contains(renamed.path));
    // The new path takes the old one's place; a size of 2 would mean the old entry was left
    // behind.
    EXPECT_EQ(t.loaded.size(), 1u);

    // The same name again names the same path: nothing moves, the answer holds it.
    auto same = rename_loaded_file(renamed.path, "Chapter One", t.loaded);
    EXPECT_EQ(same.path, renamed.path);
    EXPECT_EQ(read_bytes(renamed.path), "alpha");
}

TEST(RenameOnDisk, NothingAtTheTargetIsEverReplacedAndAFailureChangesNothing) {
    Loaded t;
    std::string a = t.add("a.md", "alpha");
    t.dir.write("taken.md", "other file");
    std::filesystem::create_directory(t.dir.path("folder.md"));
    // A check that follows links would report nothing at link.md, yet the directory entry is there
    // and a rename would replace it.
    ASSERT_EQ(::symlink("nowhere", t.dir.path("link.md").c_str()), 0);  // a dangling link
    ASSERT_EQ(::symlink(a.c_str(), t.dir.path("self.md").c_str()), 0);
    t.dir.write("A.md", "upper case is another file here");
    // POSIX rename() does nothing and reports success when both names are links to the same file,
    // so this case has to be refused explicitly.
    ASSERT_EQ(::link(a.c_str(), t.dir.path("hard.md").c_str()), 0);  // same inode, another entry

    // Names without an extension get ".md" first, so "taken" aims at taken.md and "hard" at
    // hard.md.
    for (const std::string name : {"taken", "folder.md", "link", "self", "A.md", "hard"}) {
        EXPECT_EQ(t.rename(a, name), kExists) << name;
        EXPECT_EQ(read_bytes(a), "alpha") << name;
        EXPECT_TRUE(t.loaded.contains(a)) << name;
    }
    EXPECT_EQ(read_bytes(t.dir.path("taken.md")), "other file");
    EXPECT_EQ(read_bytes(t.dir.path("A.md")), "upper case is another file here");
    EXPECT_TRUE(std::filesystem::is_directory(t.dir.path("folder.md")));
    EXPECT_TRUE(std::filesystem::is_symlink(t.dir.path("link.md")));

    // Name checks come before the disk: no file appears for a refused name.
    EXPECT_EQ(t.rename(a, "con"), kReserved);
    EXPECT_EQ(t.rename(a, "a/b"), kChars);
    EXPECT_EQ(t.rename(a, " .. "), kEmpty);
    // Seven entries: a.md, taken.md, folder.md, link.md, self.md, A.md and hard.md. A stray file
    // from a refused rename would make eight.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.dir.path("")), {}), 7);
}

TEST(RenameOnDisk, ATargetThatAppearsAfterTheChecksIsNotReplaced) {
    Loaded t;
    std::string a = t.add("a.md", "alpha");
    std::string target = t.dir.path("late.md");
    std::string error = error_of([&] {
        // The last argument is called during the rename and creates the target as another program
        // might. A plain rename() would silently replace that file, so the move itself has to
        // refuse an existing target.
        rename_loaded_file(a, "late", t.loaded, [&] { t.dir.write("late.md", "written meanwhile"); });
    });
    EXPECT_EQ(error, kExists);
    EXPECT_EQ(read_bytes(target), "written meanwhile");
    EXPECT_EQ(read_bytes(a), "alpha");
    EXPECT_TRUE(t.loaded.contains(a));
}

TEST(RenameOnDisk, OnlyPathsLoadedInThisRunAndStillThereAreRenamed) {
    Loaded t;
    std::string stranger = t.dir.write("stranger.md", "never loaded");
    EXPECT_EQ(t.rename(stranger, "b"), kNotLoaded);
    EXPECT_TRUE(std::filesystem::exists(stranger));
    // The ghost file does not exist, yet the answer is the same as for the stranger: the loaded
    // set is consulted before the disk.
    EXPECT_EQ(t.rename(t.dir.path("ghost.md"), "b"), kNotLoaded);

    // Renamed or deleted from outside after loading: the system's text, nothing changes.
    std::string gone = t.add("gone.md", "x");
    // Moves the file behind the set's back, leaving an entry for a path that is gone.
    std::filesystem::rename(gone, t.dir.path("moved.md"));
    EXPECT_EQ(t.rename(gone, "b"), "No such file or directory (os error 2)");
    // A failed rename keeps the old entry, even though its file is missing.
    EXPECT_TRUE(t.loaded.contains(gone));
    EXPECT_FALSE(std::filesystem::exists(t.dir.path("b.md")));

    // After a rename only the new path may be renamed again.
    std::string a = t.add("a.md", "alpha");
    std::string b = rename_loaded_file(a, "b", t.loaded).path;
    EXPECT_EQ(t.rename(a, "c"), kNotLoaded);
    // The way back works because the set followed the file to b, and the name a is free again.
    EXPECT_EQ(rename_loaded_file(b, "a", t.loaded).path, a);
}

TEST(RenameCommand, ArgumentsThenTheMainWindowOnly) {
    documents_test::FakeApp app;
    Loaded t;
    std::string a = t.dir.write("a.md", "alpha");
    // The command body looks in the global set, so the path goes there; `t` only lends its folder.
    quorvale::LOADED_PATHS.insert(a);
    auto call = [&](framework::Json args, std::optional<std::string> window) {
        auto inv = documents_test::invocation("rename_markdown", std::move(args), std::move(window));
        return error_of([&] { quorvale::rename_markdown_body(app, inv); });
    };
    EXPECT_EQ(call({{"path", a}}, "main"),
              "invalid args `name` for command `rename_markdown`: command rename_markdown missing required key name");
    // This call has both a wrong argument and a wrong window. The argument error wins, which shows
    // that arguments are read first.
    EXPECT_EQ(call({{"path", a}, {"name", 5}}, "float-x"),
              "invalid args `name` for command `rename_markdown`: invalid type: integer `5`, expected a string");
    // Now the arguments are good and the path is loaded, so only the window is left to refuse.
    EXPECT_EQ(call({{"path", a}, {"name", "b"}}, "float-x"), "Only the main window can rename files");
    EXPECT_TRUE(std::filesystem::exists(a));
    auto inv = documents_test::invocation("rename_markdown", {{"path", a}, {"name", "b"}}, "main");
    EXPECT_EQ(quorvale::rename_markdown_body(app, inv)["path"], t.dir.path("b.md"));
    EXPECT_TRUE(quorvale::LOADED_PATHS.contains(t.dir.path("b.md")));
}

}  // namespace
