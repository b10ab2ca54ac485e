// Keys and signatures made by the `minisign` tool itself, in a temporary
// folder, so the verifier is checked against the real format.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "temp_dir.hpp"

extern char** environ;

namespace testing_support {

inline bool run_tool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A key pair without a password, made by `minisign -G`.
class MinisignKey {
public:
    MinisignKey() {
        ok_ = run_tool({"minisign", "-G", "-W", "-f", "-p", pub_path(), "-s", sec_path()});
    }
    bool ok() const { return ok_; }
    // base64 of the public key file, the form the configuration carries.
    std::string pubkey_base64() const { return base64(read_file(pub_path())); }
    std::string pubkey_file() const { return read_file(pub_path()); }

    // The signature file for `bytes` with this trusted comment.
    std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false) const {
        const auto file = dir_.path() / "package";
        const auto sig = dir_.path() / "package.minisig";
        write_file(file, bytes);
        std::vector<std::string> args{"minisign", "-S", "-s", sec_path(), "-m", file.string(), "-x", sig.string(),
                                      "-t", trusted_comment};
        if (legacy) args.push_back("-l");
        if (!run_tool(args)) return {};
        return read_file(sig);
    }

private:
    std::string pub_path() const { return (dir_.path() / "key.pub").string(); }
    std::string sec_path() const { return (dir_.path() / "key.sec").string(); }
    TempDir dir_;
    bool ok_ = false;
};

}  // namespace testing_support
