/*
 * Tests load_document_file from the name check to the decoded text, mostly through a helper that
 * turns a refusal into a string to compare. The cases show an order: the extension is judged
 * before the disk is asked, then the kind of file, its size and its encoding. A load that succeeds
 * also records the path in LOADED_PATHS, which is shared by the whole process, so tests compare
 * its size with an earlier reading. Files, links, pipes and modes are real ones in a scratch
 * folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ceiling.hpp"
#include "documents_fake_app.hpp"
#include "documents_files.hpp"
#include "lib/documents/batches.hpp"
#include "lib/documents/loader.hpp"
#include "lib/documents/text.hpp"

using documents_test::ScratchDir;
using quorvale::load_document_file;

namespace {

// The loader's answer: the text, or "error: " and the failure.
std::string load(const std::string& path) {
    try {
        return load_document_file(path).content;
    } catch (const framework::CommandError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(DocumentLoader, ExtensionIsCheckedBeforeTheDisk) {
    ScratchDir dir;
    const std::string wrong = "error: Expected .md, .markdown or .txt";
    struct Case {
        std::string name;
        bool loads;
    };
    // Every file exists with the same content, so the name alone decides. Only the last extension
    // counts: a.b.md loads and a.md.txt.bak does not. A leading dot starts no extension, so ".md"
    // has none.
    const std::vector<Case> cases = {
        {"README.MD", true},   {"notes.Markdown", true}, {"plain.txt", true},       {"a.b.md", true},
        {".md", false},        {"name.", false},         {"a.md.bak", false},       {"a.md.txt.bak", false},
        {"noext", false},      {"picture.png", false},   {"notes.markdownx", false}, {"x.m\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        std::string path = dir.write(c.name, "# hi");
        EXPECT_EQ(load(path), c.loads ? "# hi" : wrong) << c.name;
    }
    // A loader that asked the disk first would answer "No such file or directory" here. The next
    // two paths have no file name to take an extension from.
    EXPECT_EQ(load(dir.path("missing.png")), wrong);
    EXPECT_EQ(load("/"), wrong);
    EXPECT_EQ(load(dir.path("sub/..")), wrong);
}

TEST(DocumentLoader, AnswersNameContentAndPathAsPassed) {
    ScratchDir dir;
    // The first three bytes are the UTF-8 byte order mark, which must not show up in the content.
    std::string path = dir.write("README.MD", "\xEF\xBB\xBF# Title\n");
    // The doubled slash and "." still lead to the same file. The path comes back exactly as
    // passed, not normalized, while the name is its last component.
    std::string passed = path.substr(0, path.rfind('/')) + "//./README.MD";
    auto file = load_document_file(passed);
    EXPECT_EQ(file.name, "README.MD");
    EXPECT_EQ(file.content, "# Title\n");
    EXPECT_EQ(file.path, passed);
    EXPECT_EQ(quorvale::to_json(file), (framework::Json{{"name", "README.MD"}, {"content", "# Title\n"}, {"path", passed}}));
}

TEST(DocumentLoader, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    // The .md ending gets the folder past the extension check, so the refusal comes from what it
    // is on disk.
    ASSERT_EQ(::mkdir(dir.path("folder.md").c_str(), 0755), 0);
    EXPECT_EQ(load(dir.path("folder.md")), "error: Not a regular file");
    EXPECT_EQ(load(dir.path("missing.md")), "error: No such file or directory (os error 2)");
    dir.write("plain.txt", "x");
    EXPECT_EQ(load(dir.path("plain.txt/inner.md")), "error: Not a directory (os error 20)");

    // The link itself exists but its target does not. Links are followed, so the answer is about
    // the missing target.
    ASSERT_EQ(::symlink(dir.path("nowhere.md").c_str(), dir.path("dangling.md").c_str()), 0);
    EXPECT_EQ(load(dir.path("dangling.md")), "error: No such file or directory (os error 2)");
}

TEST(DocumentLoader, NeverWaitsOnAFifo) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.path("pipe.md").c_str(), 0644), 0);
    // Run on a thread of its own so that a loader that blocks fails the test
    // instead of hanging it.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto result = answer->get_future();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes. The thread is
    // detached because joining a blocked one would hang the test, and it shares ownership of the
    // promise so that the promise outlives the test body if need be.
    std::thread([answer, path = dir.path("pipe.md")] { answer->set_value(load(path)); }).detach();
    ASSERT_EQ(result.wait_for(testing_support::kThreadCeiling), std::future_status::ready);
    EXPECT_EQ(result.get(), "error: Not a regular file");
}

TEST(DocumentLoader, FollowsLinksToFiles) {
    ScratchDir dir;
    dir.write("target.txt", "linked");
    // The extension checked and the name answered are the link's, not those of target.txt.
    ASSERT_EQ(::symlink(dir.path("target.txt").c_str(), dir.path("link.md").c_str()), 0);
    auto file = load_document_file(dir.path("link.md"));
    EXPECT_EQ(file.content, "linked");
    EXPECT_EQ(file.name, "link.md");
}

// The loader's answer for `path` as the unprivileged user "nobody" (root reads
// files whatever their mode), run in a child process.
std::string load_as_nobody(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    pid_t child = ::fork();
    // The child ends with _exit instead of returning; otherwise it would carry on with the
    // remaining tests and delete the scratch folder its parent still uses.
    if (child == 0) {
        ::close(out[0]);
        // The group has to change first: once the user id is dropped, the process has no right to
        // change its group.
        std::string answer = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? load(path) : "setuid failed";
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[256];
    // Reads until end of file, which arrives only when every write end is closed; that is why the
    // parent closes its own copy first.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

TEST(DocumentLoader, UnreadableFileAnswersTheSystemMessage) {
    ScratchDir dir;
    // mkdtemp makes the folder accessible to its owner alone. Without this, "nobody" would be
    // stopped at the folder and the file's own mode would go untested.
    ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
    std::string path = dir.write("secret.md", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Mode 0 stops an ordinary owner but not root, so under root the load is done in the child.
    EXPECT_EQ(::geteuid() == 0 ? load_as_nobody(path) : load(path), "error: Permission denied (os error 13)");
}

TEST(DocumentLoader, ReadsUpToThirtyTwoMebibytes) {
    ScratchDir dir;
    // The limit is inclusive: exactly kMaxDocumentBytes loads, one byte more is refused.
    std::string exact = dir.write("exact.md", std::string(quorvale::kMaxDocumentBytes, 'a'));
    EXPECT_EQ(load(exact).size(), quorvale::kMaxDocumentBytes);
    std::string over = dir.write("over.md", std::string(quorvale::kMaxDocumentBytes + 1, 'a'));
    EXPECT_EQ(load(over), "error: File exceeds 32 MiB");
    std::string far_over = dir.write("far.md", std::string(40u << 20, 'a'));
    EXPECT_EQ(load(far_over), "error: File exceeds 32 MiB");
}

TEST(DocumentLoader, DecodesFilesLikeTheirBytes) {
    ScratchDir dir;
    EXPECT_EQ(load(dir.write("empty.md", "")), "");
    // FF FE marks little-endian UTF-16, so "a\0b\0" decodes to "ab". The length 6 is given because
    // the text holds NUL bytes, and the literal is split so that "a" is not read as part of the
    // hex escape.
    EXPECT_EQ(load(dir.write("le.md", std::string("\xFF\xFE" "a\0b\0", 6))), "ab");
    EXPECT_EQ(load(dir.write("zero.md", std::string("a\0b", 3))), "error: Not a text document");
    // E9 alone is "é" in Latin-1 but an incomplete sequence in UTF-8, and there is no byte order
    // mark to suggest UTF-16.
    EXPECT_EQ(load(dir.write("latin.md", "caf\xE9")), "error: Document must use UTF-8 or UTF-16 with BOM");
}

TEST(DocumentLoader, RecordsLoadedPathsComponentByComponent) {
    ScratchDir dir;
    std::string lower = dir.write("note.md", "a");
    std::string upper = dir.write("NOTE.md", "b");
    std::string bad = dir.write("bad.md", std::string("\0", 1));
    // Other tests in this process add paths as well, so only the growth from here is compared.
    auto before = quorvale::LOADED_PATHS.size();

    load_document_file(lower);
    // The doubled slash makes a different string but the same components, so no second entry is
    // added.
    load_document_file(lower.substr(0, lower.rfind('/')) + "//note.md");
    EXPECT_EQ(quorvale::LOADED_PATHS.size(), before + 1);
    // Letter case counts: another file on Linux.
    load_document_file(upper);
    EXPECT_EQ(quorvale::LOADED_PATHS.size(), before + 2);
    // This file can be opened and read but fails at decoding, and a failed load must leave no
    // entry.
    EXPECT_EQ(load(bad), "error: Not a text document");
    EXPECT_FALSE(quorvale::LOADED_PATHS.contains(bad));
    EXPECT_TRUE(quorvale::LOADED_PATHS.contains(lower));

    EXPECT_TRUE(quorvale::LOADED_PATHS.replace(lower, dir.path("renamed.md")));
    EXPECT_FALSE(quorvale::LOADED_PATHS.contains(lower));
    EXPECT_TRUE(quorvale::LOADED_PATHS.contains(dir.path("renamed.md")));
    // The old path was not recorded, so nothing is replaced and the call answers false.
    EXPECT_FALSE(quorvale::LOADED_PATHS.replace(bad, lower));
}

// Such a name could not come back from the page intact, so the file would
// never refresh or rename: it is refused whole, never half-opened.
TEST(DocumentLoader, RefusesNamesThatAreNotUtf8) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.path("d\xFF").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.path("\xE7\xAC\x94\xE8\xAE\xB0").c_str(), 0755), 0);
    struct Case {
        std::string name;
        bool loads;
    };
    // Each file is really created under its name, so a refusal is due to the name and not to a
    // missing file. A bad byte in a folder's name counts as much as one in the file's own.
    const std::vector<Case> cases = {
        {"caf\xE9.md", false},                   // Latin-1 byte
        {"d\xFF/notes.md", false},               // in a folder's name
        {"\xC0\xAF.md", false},                  // overlong "/"
        {"\xED\xA0\x80.md", false},              // a surrogate's encoding
        {"caf\xC3\xA9.md", true},                // valid UTF-8
        {"\xE7\xAC\x94\xE8\xAE\xB0/\xE7\xAC\x94.md", true},
    };
    for (const auto& c : cases) {
        std::string path = dir.write(c.name, "# hi");
        EXPECT_EQ(load(path), c.loads ? "# hi" : std::string("error: ") + quorvale::kNameNotUtf8) << c.name;
        EXPECT_EQ(quorvale::LOADED_PATHS.contains(path), c.loads) << c.name;
    }
    // In a batch: one error line under the readable form of the name, no file.
    auto batch = quorvale::load_file_batch({dir.path("caf\xE9.md")});
    EXPECT_TRUE(batch.files.empty());
    // path() only joins strings, so the ": " at the end passes through it and becomes the
    // separator of the error line.
    EXPECT_EQ(batch.errors, std::vector<std::string>{dir.path("caf\xEF\xBF\xBD.md: ") + quorvale::kNameNotUtf8});
}

TEST(OpenRecentFile, WantsAnAbsolutePath) {
    ScratchDir dir;
    documents_test::FakeApp app;
    std::string path = dir.write("recent.md", "# recent");
    auto answer = quorvale::open_recent_file_body(app, documents_test::invocation("open_recent_file", {{"path", path}}));
    EXPECT_EQ(answer["content"], "# recent");
    EXPECT_EQ(answer["path"], path);

    // Refused without touching the disk, even where the relative path would load.
    ASSERT_EQ(::chdir(dir.path("").c_str()), 0);
    EXPECT_EQ(documents_test::error_of([&] {
                  quorvale::open_recent_file_body(app, documents_test::invocation("open_recent_file", {{"path", "recent.md"}}));
              }),
              "Expected an absolute path");
    // The working folder belongs to the whole process. Leaving the scratch folder before it is
    // deleted keeps later tests from running in a folder that is gone.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(documents_test::error_of([&] {
                  quorvale::open_recent_file_body(app, documents_test::invocation("open_recent_file", {{"path", 5}}));
              }),
              "invalid args `path` for command `open_recent_file`: invalid type: integer `5`, expected a string");
}

}  // namespace
