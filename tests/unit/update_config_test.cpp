/*
 * Fixes when a plugin configuration counts as having an updater key, and how the single slot of
 * PendingUpdate behaves. The first tests pass plugin maps to is_updater_configured, varying the
 * key and then the shape around it. The others store and take updates, then throw while the lock
 * is held and check that both operations refuse from then on.
 */
#include "updates/update_config.hpp"

#include <gtest/gtest.h>

#include "framework/command.hpp"

using quorvale::FoundUpdate;
using quorvale::is_updater_configured;
using quorvale::Json;
using quorvale::PendingUpdate;

namespace {

// Puts the value under the updater entry, whatever its type, so the table can also hold keys that
// are no strings.
std::map<std::string, Json> with_key(Json pubkey) { return {{"updater", Json{{"pubkey", std::move(pubkey)}}}}; }

TEST(UpdaterConfigured, JudgesTheKeyByItsForm) {
    const std::string forty(40, 'k');
    struct Case {
        const char* name;
        Json pubkey;
        bool expected;
    };
    // A key needs more than 40 characters once white space at its ends is trimmed. Forty letters
    // with three blanks on each side are 46 characters but trim to 40 and fail; 20 letters, a
    // space and 20 more make 41 and pass. The placeholder rows are all longer than 40, so only
    // their marks can refuse them.
    const Case cases[] = {
        {"41 characters", forty + "k", true},
        {"40 characters", forty, false},
        {"40 characters in blanks and tabs", " \t\n" + forty + "\r\n ", false},
        {"40 characters in Unicode white space", "\u3000\u00a0" + forty + "\u2028\u0085", false},
        {"white space inside counts", forty.substr(0, 20) + " " + forty.substr(0, 20), true},
        {"zero-width space is no white space", forty + "\u200b", true},
        {"REPLACE in capitals", "REPLACE" + forty, false},
        {"replace in any letter case", forty + "rEpLaCe_ME", false},
        {"non-ASCII letters are not upper-cased", forty + "repl\u00e1ce", true},
        {"an angle bracket", "<" + forty + ">", false},
        {"number", 12345678901234567, false},
        {"list", Json::array({forty + "kk"}), false},
        {"object", Json{{"key", forty + "kk"}}, false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_updater_configured(with_key(c.pubkey)), c.expected);
    }
}

TEST(UpdaterConfigured, NeedsAnUpdaterObjectWithAKey) {
    // Long enough to pass by itself, so only the shape of the map decides each answer.
    const std::string key(60, 'k');
    EXPECT_FALSE(is_updater_configured({}));
    EXPECT_FALSE(is_updater_configured({{"updater", Json::array({key})}}));
    EXPECT_FALSE(is_updater_configured({{"updater", Json::object()}}));
    EXPECT_FALSE(is_updater_configured({{"opener", Json{{"pubkey", key}}}}));
    // Endpoints of a wrong type do not matter here; only the key is judged.
    EXPECT_TRUE(is_updater_configured({{"updater", Json{{"pubkey", key}, {"endpoints", 5}}}}));
}

TEST(PendingUpdateState, StoreReplacesAndTakeEmpties) {
    PendingUpdate pending;
    // Taking from an empty slot is a normal result, not an error.
    EXPECT_EQ(pending.take(), std::nullopt);

    pending.store(FoundUpdate{"1.3.0", "https://example.invalid/a", "sig-a"});
    // There is one slot and no queue: this store discards 1.4.0's predecessor, so the second take
    // below finds nothing.
    pending.store(FoundUpdate{"1.4.0", "https://example.invalid/b", "sig-b"});
    auto taken = pending.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->version, "1.4.0");
    EXPECT_EQ(taken->signature, "sig-b");
    EXPECT_EQ(pending.take(), std::nullopt);

    // A check that finds nothing newer empties the slot.
    pending.store(FoundUpdate{"1.4.0", "", ""});
    pending.store(std::nullopt);
    EXPECT_EQ(pending.take(), std::nullopt);
}

// Reaches the lock the way a failing operation would.
struct Breakable : PendingUpdate {
    void fail_while_locked() {
        // The exception passes through locked to the caller, which the test below expects, while
        // the state stays poisoned.
        locked([]() -> int { throw std::runtime_error("failed under the lock"); });
    }
};

TEST(PendingUpdateState, AFailureUnderTheLockPoisonsItForGood) {
    Breakable pending;
    pending.store(FoundUpdate{"1.3.0", "", ""});
    EXPECT_THROW(pending.fail_while_locked(), std::runtime_error);
    EXPECT_TRUE(pending.poisoned());

    // The second round shows that a refused take or store does not clear the poison.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            pending.take();
            FAIL() << "take succeeded on a poisoned state";
        } catch (const framework::CommandError& error) {
            EXPECT_STREQ(error.what(), "Update state unavailable");
        }
        EXPECT_THROW(pending.store(FoundUpdate{"1.4.0", "", ""}), framework::CommandError);
    }
}

}  // namespace
