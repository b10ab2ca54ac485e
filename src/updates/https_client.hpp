// HTTPS GET for the update check and download, over libcurl. Only https is
// spoken, redirects included; the peer's certificate is checked against the
// system's store; a connection that does not open, a transfer that stalls, a
// transfer past its deadline and a body past its bound are all cut off.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace quorvale {

class HttpsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a whole transfer may take, redirects included: `floor`, plus the
// time the body received so far takes at `bytes_per_second`. A body that
// arrives at that rate or faster is never cut, and a transfer of a declared
// length ends by `floor` plus that length at the rate; a server that drips
// its answer faster than the stall limit is cut soon after `floor`, whatever
// length it declares.
struct TransferDeadline {
    std::chrono::milliseconds floor{60000};
    std::size_t bytes_per_second = 0;  // 0: `floor` is the whole deadline
};

struct HttpsOptions {
    long connect_timeout_seconds = 30;  // connection and TLS handshake
    long stall_seconds = 60;            // no byte received for this long ends the transfer
    // An extra certificate authority file in place of the system's store.
    // Only test programs set it; the shipped program never reads one.
    std::string test_ca_file;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// Throws HttpsError when the URL is not https, the connection or TLS fails,
// a redirect leaves https, the transfer stalls or passes its deadline, or the
// body would pass `max_bytes`. Any status is answered; the caller judges it.
HttpsResponse https_get(const std::string& url, const std::string& accept, const std::string& user_agent,
                        std::size_t max_bytes, const TransferDeadline& deadline, const HttpsOptions& options);

// True when `url` starts with "https://" (scheme in any letter case).
bool is_https_url(const std::string& url);

}  // namespace quorvale
