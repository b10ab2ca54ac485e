// Semantic versions and the application's folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "framework/config.hpp"
#include "framework/folders.hpp"

using framework::SemVer;

TEST(SemVer, ParsesThreeNumbersAndPrintsThemBack) {
    auto v = SemVer::parse("1.2.2");
    // Stops before the dereferences below if parsing gave nothing.
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 2u);
    EXPECT_EQ(v->to_string(), "1.2.2");
    // Parts may have several digits, and a lone 0 is accepted although a leading zero, as in
    // "01.2.3", is not.
    EXPECT_EQ(SemVer::parse("0.10.300")->to_string(), "0.10.300");
}

TEST(SemVer, RefusesAnythingElse) {
    // There must be exactly three plain numbers: no sign, space, prefix or suffix. The last text
    // has a first part of twenty nines, too large for 64 bits, and is refused rather than wrapped.
    for (const char* text : {"", "1", "1.2", "1.2.", ".1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-beta",
                             "1.2.3+build", " 1.2.3", "1.-2.3", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(SemVer::parse(text)) << text;
    }
}

TEST(Folders, LocalAppDataPrefersLocalAppDataThenXdgThenHome) {
    // The environment belongs to the whole process, so the old values are copied before any
    // change: setenv may invalidate the pointers from getenv. Afterwards those pointers serve only
    // to tell set from unset.
    const char* saved[] = {getenv("LOCALAPPDATA"), getenv("XDG_DATA_HOME"), getenv("HOME")};
    std::string keep[3];
    for (int i = 0; i < 3; ++i) keep[i] = saved[i] ? saved[i] : "";

    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("LOCALAPPDATA");
    EXPECT_EQ(framework::local_app_data_dir(), std::filesystem::path("/home/u/.local/share"));
    // The variable is set but not absolute, so it is passed over and the HOME fallback still
    // applies.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(framework::local_app_data_dir(), std::filesystem::path("/home/u/.local/share"));
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(framework::local_app_data_dir(), std::filesystem::path("/xdg"));
    setenv("LOCALAPPDATA", "/local", 1);
    EXPECT_EQ(framework::local_app_data_dir(), std::filesystem::path("/local"));
    EXPECT_EQ(framework::webview_profile_dir("app.quorvale.reader"),
              std::filesystem::path("/local/app.quorvale.reader/EBWebView"));
    // With both variables set the two folders part: local data follows LOCALAPPDATA, while data
    // stays under XDG_DATA_HOME.
    auto folders = framework::app_folders("app.quorvale.reader");
    EXPECT_EQ(folders.local_data, std::filesystem::path("/local/app.quorvale.reader"));
    EXPECT_EQ(folders.data, std::filesystem::path("/xdg/app.quorvale.reader"));

    // The names must keep the order used for saved. A variable that was unset is removed again,
    // not set to an empty string.
    const char* names[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}
