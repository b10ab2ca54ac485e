/*
 * Fetches one https address in a blocking call and returns its status and body. https_get gives
 * libcurl pointers to a Sink and a Clock on its own stack; on_data and on_progress use them to
 * bound size and time. Either callback can end the transfer through its return value and leaves a
 * flag that https_get turns into the matching error.
 */
#include "updates/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <strings.h>

namespace quorvale {

namespace {

// Runs libcurl's process-wide set-up once, even when several threads make their first request
// together.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    std::size_t limit;
    bool over_limit = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    // The body never grows past the limit, so the subtraction cannot wrap, while a sum could. With
    // a limit of 10 and 7 bytes held, 3 more fit and 4 end the transfer.
    if (length > sink->limit - sink->body.size()) {
        sink->over_limit = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, length);
    return length;
}

struct Clock {
    TransferDeadline deadline;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool passed = false;
};

// Called by libcurl about once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* clock = static_cast<Clock*>(user);
    // With a floor of 60 s, 1000 bytes per second and 30000 bytes received, 60 + 30 = 90 s are
    // allowed.
    std::chrono::duration<double> allowed = clock->deadline.floor;
    if (clock->deadline.bytes_per_second > 0)
        allowed += std::chrono::duration<double>(static_cast<double>(received) / clock->deadline.bytes_per_second);
    if (std::chrono::steady_clock::now() - clock->start <= allowed) return 0;
    clock->passed = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

// The bare scheme is refused too: something must follow its 8 characters.
bool is_https_url(const std::string& url) { return url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0; }

HttpsResponse https_get(const std::string& url, const std::string& accept, const std::string& user_agent,
                        std::size_t max_bytes, const TransferDeadline& deadline, const HttpsOptions& options) {
    if (!is_https_url(url)) throw HttpsError("only https addresses are fetched");
    global_init();
    Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) throw HttpsError("the HTTPS client could not start");
    CURL* handle = easy.get();

    Sink sink{{}, max_bytes};
    Clock clock{deadline};
    // libcurl keeps only the pointer to this list, so it has to outlive curl_easy_perform.
    Headers headers(curl_slist_append(nullptr, ("Accept: " + accept).c_str()), &curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Without this a redirect could lead to plain http.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the requested host; VERIFYPEER alone checks only the
    // chain.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.test_ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, options.test_ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    // A declared length past the bound ends the transfer before the body.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &clock);
    // Progress calls are off by default; without this line on_progress and its deadline would
    // never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups

    const CURLcode code = curl_easy_perform(handle);
    // The flags are read before the code, which for a stopped transfer would only say that a
    // callback ended it.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) throw HttpsError("the answer is larger than allowed");
    if (clock.passed) throw HttpsError("the transfer passed its deadline");
    if (code != CURLE_OK) throw HttpsError(error[0] ? error : curl_easy_strerror(code));

    HttpsResponse response;
    // A status such as 404 also arrives here, since libcurl counts it as a completed transfer.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

}  // namespace quorvale
