/*
 * Checks the one-time move of a former profile folder into the current one, on real folders under
 * a temporary base. Each start goes through migrate_legacy_profile_in, which writes failures to
 * the given stream and returns a lock that marks the profile as in use. A marker file in the
 * current folder records success; until it exists, a later start tries again. The tests therefore
 * call migrate several times on the same base and compare the reported text, the log and the
 * folder entries left behind.
 */
#include "lib/migration.hpp"
#include "framework/folders.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/folders.hpp"

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using quorvale::migrate_legacy_profile_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const char* const kFailure = "Quorvale profile migration failed: ";

// One temporary base folder with the former profile, the current one and the log side by side.
// Nothing but the base exists until a test creates it.
struct Profile {
    TempDir dir;
    fs::path base() const { return dir.path(); }
    fs::path former() const { return base() / "app.brisel.reader"; }
    fs::path current() const { return base() / "app.quorvale.reader"; }
    fs::path log() const { return base() / "quorvale-migration.log"; }

    // A former profile with storage in its marker folder and a file beside it.
    void make_former() const {
        // EBWebView is the folder that makes a former profile worth moving: with settings.json
        // alone, nothing is migrated.
        write_file(former() / "EBWebView" / "Default" / "Local Storage" / "leveldb" / "000003.log", "storage");
        write_file(former() / "settings.json", "{\"former\":true}");
    }

    std::vector<std::string> base_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base())) names.push_back(entry.path().filename());
        // Directory iteration has no fixed order, so the names are sorted to be comparable. A
        // leftover staging folder or log would show up as an extra entry.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string migrate() const {
        std::ostringstream err;
        // The lock lives until this function returns, so each call acts like a start that has
        // already ended and does not block the next one.
        quorvale::ProfileLock ended = migrate_legacy_profile_in(base(), err);  // the process ends at once
        return err.str();
    }
};

TEST(Migration, FirstStartMovesTheFormerProfileIn) {
    Profile profile;
    profile.make_former();

    // Empty text means that no failure was reported. That alone does not prove a move, which is
    // why the files are checked next.
    EXPECT_EQ(profile.migrate(), "");

    EXPECT_EQ(read_file(profile.current() / "EBWebView" / "Default" / "Local Storage" / "leveldb" / "000003.log"),
              "storage");
    EXPECT_EQ(read_file(profile.current() / "settings.json"), "{\"former\":true}");
    // The former folder is only read.
    EXPECT_EQ(read_file(profile.former() / "EBWebView" / "Default" / "Local Storage" / "leveldb" / "000003.log"),
              "storage");
    EXPECT_TRUE(fs::exists(profile.current() / quorvale::kMigratedMarker));
    // No staging folder and no log remain.
    EXPECT_EQ(profile.base_entries(), (std::vector<std::string>{"app.brisel.reader", "app.quorvale.reader"}));
}

// The engine makes its profile folder on every start, also right after a
// failed attempt; the next start must still bring the former profile in.
TEST(Migration, AFailedAttemptIsTriedAgainAfterTheEngineMadeItsFolder) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own way to break and to repair the profile.
        void (*plant)(const fs::path& former);
        void (*mend)(const fs::path& former);
    };
    const Case cases[] = {
        {"link in the former profile",
         [](const fs::path& d) { fs::create_symlink("/etc/hostname", d / "EBWebView" / "Default" / "link"); },
         [](const fs::path& d) { fs::remove(d / "EBWebView" / "Default" / "link"); }},
        {"FIFO in the former profile",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "EBWebView" / "pipe").c_str(), 0600), 0); },
         [](const fs::path& d) { fs::remove(d / "EBWebView" / "pipe"); }},
    };
    const fs::path storage = fs::path("EBWebView") / "Default" / "Local Storage" / "leveldb" / "000003.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.make_former();
        c.plant(profile.former());
        EXPECT_EQ(profile.migrate(), std::string(kFailure) + quorvale::kLinkRefused + "\n");
        // The engine runs on a fresh profile meanwhile.
        write_file(profile.current() / "EBWebView" / "data" / "localstorage" / "page.localstorage", "engine");
        // The engine's files in the current folder do not count as a finished migration: the
        // second start tries again and meets the same link or FIFO.
        EXPECT_EQ(profile.migrate(), std::string(kFailure) + quorvale::kLinkRefused + "\n");
        EXPECT_FALSE(fs::exists(profile.current() / quorvale::kMigratedMarker));

        c.mend(profile.former());
        EXPECT_EQ(profile.migrate(), "");
        EXPECT_EQ(read_file(profile.current() / storage), "storage");
        // The engine's EBWebView is replaced as a whole and not merged, so its data folder is gone
        // after the successful start.
        EXPECT_FALSE(fs::exists(profile.current() / "EBWebView" / "data"));
        EXPECT_TRUE(fs::exists(profile.current() / quorvale::kMigratedMarker));
        // The log of the two failed starts stays after success; what must not remain is a staging
        // folder.
        EXPECT_EQ(profile.base_entries(), (std::vector<std::string>{"app.brisel.reader", "app.quorvale.reader",
                                                                    "quorvale-migration.log"}));

        // Done means done: a later change of the former profile is not carried over.
        write_file(profile.former() / storage, "later");
        // The marker ends it: the former file now says later, but the current one keeps the
        // content moved before.
        EXPECT_EQ(profile.migrate(), "");
        EXPECT_EQ(read_file(profile.current() / storage), "storage");
    }
}

TEST(Migration, NeverSwapsTheProfileUnderARunningInstance) {
    Profile profile;
    profile.make_former();
    // The link makes the first attempt fail, which leaves the base as a running instance on a
    // fresh profile would have it: lock held and no marker.
    fs::create_symlink("/etc/hostname", profile.former() / "link");
    std::ostringstream err;
    // An instance that started after a failed attempt, still running.
    quorvale::ProfileLock running = migrate_legacy_profile_in(profile.base(), err);
    // The lock is held even though the migration failed, because that instance goes on to use the
    // profile.
    ASSERT_TRUE(running.held());
    write_file(profile.current() / "EBWebView" / "data" / "page.localstorage", "engine");
    // With the link gone, a migration could succeed now, so only the lock can be what stops the
    // next start.
    fs::remove(profile.former() / "link");

    // A later launch meanwhile leaves the profile in use alone, and logs nothing.
    EXPECT_EQ(profile.migrate(), "");
    EXPECT_EQ(read_file(profile.current() / "EBWebView" / "data" / "page.localstorage"), "engine");
    EXPECT_FALSE(fs::exists(profile.current() / quorvale::kMigratedMarker));

    // Assigning an empty lock releases the held one, and the next start then migrates and replaces
    // the engine's EBWebView.
    running = quorvale::ProfileLock();  // that instance ends
    EXPECT_EQ(profile.migrate(), "");
    EXPECT_TRUE(fs::exists(profile.current() / quorvale::kMigratedMarker));
    EXPECT_FALSE(fs::exists(profile.current() / "EBWebView" / "data"));
}

TEST(Migration, NothingHappensWhenThereIsNothingToDo) {
    struct Case {
        const char* name;
        void (*prepare)(const Profile&);
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"no former folder", [](const Profile&) {}, {}},
        {"former folder without marker",
         [](const Profile& p) { write_file(p.former() / "settings.json", "x"); },
         {"app.brisel.reader"}},
        {"migration completed before",
         [](const Profile& p) {
             // The former tree is complete and also holds a link that would normally be refused.
             // An empty report therefore shows that the marker is checked before the tree is
             // examined.
             p.make_former();
             // Even a link in the former tree is not looked at.
             fs::create_symlink("/etc/hostname", p.former() / "link");
             write_file(p.current() / quorvale::kMigratedMarker, "");
         },
         {"app.brisel.reader", "app.quorvale.reader"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        c.prepare(profile);
        EXPECT_EQ(profile.migrate(), "");
        // In the first row the base stays completely empty: a start with nothing to do leaves
        // neither a folder nor a log.
        EXPECT_EQ(profile.base_entries(), c.entries);
        EXPECT_FALSE(fs::exists(profile.current() / "settings.json"));
    }
}

TEST(Migration, KeepsWhatTheCurrentFolderHasAlready) {
    Profile profile;
    profile.make_former();
    // Only settings.json exists on the current side. It wins over the former file of that name,
    // while EBWebView, which is missing there, is still brought in.
    write_file(profile.current() / "settings.json", "{\"current\":true}");

    EXPECT_EQ(profile.migrate(), "");

    EXPECT_EQ(read_file(profile.current() / "settings.json"), "{\"current\":true}");
    EXPECT_TRUE(fs::is_directory(profile.current() / "EBWebView" / "Default"));
}

TEST(Migration, RefusesLinksAndSpecialFilesAndLogsEveryFailedStart) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& profile_dir);
    };
    // Links are refused for being links, whatever they point at: a file, a folder or nothing. They
    // are planted at different depths, both beside EBWebView and inside it, so the whole former
    // tree has to be examined.
    const Case cases[] = {
        {"symbolic link to a file",
         [](const fs::path& d) { fs::create_symlink("/etc/hostname", d / "EBWebView" / "Default" / "link"); }},
        {"symbolic link to a folder", [](const fs::path& d) { fs::create_directory_symlink("/tmp", d / "cache"); }},
        {"dangling link", [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "broken"); }},
        {"FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }},
    };
    const std::string line = std::string(kFailure) + quorvale::kLinkRefused + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Profile profile;
        profile.make_former();
        c.plant(profile.former());

        EXPECT_EQ(profile.migrate(), line);
        // The second start fails the same way and reports again; a failure is not remembered as
        // done.
        EXPECT_EQ(profile.migrate(), line);

        // Two failed starts, two lines; nothing reached the current folder.
        EXPECT_EQ(read_file(profile.log()), line + line);
        // A refusal comes before anything is put in place, so not even an empty current folder is
        // left.
        EXPECT_FALSE(fs::exists(profile.current()));
        EXPECT_EQ(profile.base_entries(), (std::vector<std::string>{"app.brisel.reader", "quorvale-migration.log"}));
    }
}

TEST(Migration, OsErrorsCarryTheSystemMessageAndCode) {
    // A file where the current folder belongs (an unreadable folder would not stop root).
    Profile profile;
    profile.make_former();
    // A regular file at the path of the current folder makes the system call fail with ENOTDIR,
    // which is 20 on Linux. The reported text joins the system message and that number.
    write_file(profile.current(), "a file where the folder belongs");

    EXPECT_EQ(profile.migrate(), std::string(kFailure) + "Not a directory (os error 20)\n");
    EXPECT_EQ(read_file(profile.log()), std::string(kFailure) + "Not a directory (os error 20)\n");
    // The staging folder is gone again.
    EXPECT_EQ(profile.base_entries(),
              (std::vector<std::string>{"app.brisel.reader", "app.quorvale.reader", "quorvale-migration.log"}));
}

TEST(Migration, UnwritableLogStillReportsOnStandardError) {
    Profile profile;
    profile.make_former();
    fs::create_symlink("/etc/hostname", profile.former() / "link");
    // A folder cannot be opened as a log file, so the append fails. The text on the stream has to
    // stay the original refusal, without a second message about the log.
    fs::create_directories(profile.log());  // a folder where the log belongs

    EXPECT_EQ(profile.migrate(), std::string(kFailure) + quorvale::kLinkRefused + "\n");
}

TEST(Migration, BaseFolderComesFromTheEnvironment) {
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    // LOCALAPPDATA comes first, then XDG_DATA_HOME, then .local/share below HOME. A value that is
    // empty or relative is passed over like an unset one: rel with /x gives /x.
    const Case cases[] = {
        {"/l", "/x", "/h", fs::path("/l")},
        {"", "/x", "/h", fs::path("/x")},  // empty or relative values are no folder
        {"rel", "/x", "/h", fs::path("/x")},
        {nullptr, "/x", "/h", fs::path("/x")},
        {nullptr, "", "/h", fs::path("/h/.local/share")},
        {nullptr, nullptr, "/h", fs::path("/h/.local/share")},
    };
    // Copies the value into a string, because the pointer from getenv may stop being valid once
    // setenv or unsetenv changes the variable.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    // A null value removes the variable instead of setting it to empty text, so the rows can tell
    // the two apart.
    auto put = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    const auto local = saved("LOCALAPPDATA"), xdg = saved("XDG_DATA_HOME"), home = saved("HOME");
    for (const Case& c : cases) {
        put("LOCALAPPDATA", c.local);
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(framework::local_app_data_dir(), c.expected);
    }
    // The environment belongs to the whole process, so the old values go back for later tests. The
    // loop uses EXPECT, which does not leave the function on a failure, so these lines are still
    // reached.
    put("LOCALAPPDATA", local ? local->c_str() : nullptr);
    put("XDG_DATA_HOME", xdg ? xdg->c_str() : nullptr);
    put("HOME", home ? home->c_str() : nullptr);
}

TEST(Migration, CopyEntryLeavesAnExistingTargetAlone) {
    TempDir dir;
    write_file(dir.path() / "a", "new");
    write_file(dir.path() / "b", "old");
    // An existence check that follows links would report nothing here, and writing through the
    // link would create the file missing.
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

    // An empty result means no error, and a target that already exists counts as such; a failure
    // returns its message instead.
    EXPECT_EQ(quorvale::copy_entry(dir.path() / "a", dir.path() / "b"), std::nullopt);
    EXPECT_EQ(read_file(dir.path() / "b"), "old");
    // A dangling link at the target counts as something there: nothing is written through it.
    EXPECT_EQ(quorvale::copy_entry(dir.path() / "a", dir.path() / "dangling"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    // Here the target is free and the source is absent, so the system error, ENOENT with number 2,
    // comes back as text.
    EXPECT_EQ(quorvale::copy_entry(dir.path() / "none", dir.path() / "c"),
              "No such file or directory (os error 2)");
}

}  // namespace
