/*
 * Checks the deadline of https_get against a real TLS server on loopback that sends its body
 * slowly. DripServer makes a self-signed certificate, writes it to a folder and answers one
 * connection on its own thread. A test hands the server's address and certificate file to
 * https_get, then calls client_left_early, which joins the thread and tells whether the client
 * hung up before the body ended.
 */
#include "updates/https_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "temp_dir.hpp"

using quorvale::HttpsError;
using quorvale::HttpsOptions;
using quorvale::TransferDeadline;
using namespace std::chrono_literals;

namespace {

// What the loopback server answers: a head, then the body `chunk` bytes at a
// time with `pause` between, until `body_bytes` are sent or the client leaves.
struct Drip {
    std::string head;
    // What is really sent; the length declared in the head is independent of it, so a test can
    // promise 100000 bytes and send 800.
    std::size_t body_bytes;
    // Must be above zero, or the count of sent bytes would never grow and the server would loop
    // until it is stopped.
    std::size_t chunk;
    // Also waited before the first chunk; only the head goes out at once.
    std::chrono::milliseconds pause;
};

// A one-connection HTTPS server on 127.0.0.1 with a certificate made here.
class DripServer {
public:
    DripServer(Drip drip, const std::filesystem::path& folder) : drip_(std::move(drip)) {
        std::signal(SIGPIPE, SIG_IGN);  // a write to a client that left fails instead
        make_certificate(folder / "server.pem");
        // The address below leaves the port at zero, so the system picks a free one and
        // getsockname reads it back. Tests running side by side therefore do not compete for a
        // port.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        // Started last, because serve uses the listener and the TLS context from its first steps.
        thread_ = std::thread([this] { serve(); });
    }
    ~DripServer() {
        // Without this flag the join would wait for ever when no client connects. The thread may
        // already be joined by client_left_early, hence the check.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string ca_file() const { return ca_file_; }
    // Waits for the answer to end; true when the client left before the body did.
    bool client_left_early() {
        // The join also makes client_left_ readable, since the server thread writes it without a
        // lock. Call this once at most: joining a second time throws.
        thread_.join();
        return client_left_;
    }

private:
    void make_certificate(const std::filesystem::path& pem) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // The value 2 means X.509 version 3, which the extensions below need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same, so the client can verify the certificate with nothing
        // but itself as the trusted authority.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // The client connects to an IP address, which is matched against an IP entry among the
        // alternative names. CA:TRUE marks the certificate as an authority, since it is also the
        // one in the client's CA file.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, extension, -1);
            // X509_add_ext stores a copy, so this one is still ours to free.
            X509_EXTENSION_free(extension);
        }
        // The signature covers the names, dates and extensions, so nothing may be changed after
        // this.
        X509_sign(cert, key, EVP_sha256());
        FILE* out = std::fopen(pem.c_str(), "w");
        // Only the certificate goes to the file; the private key stays in memory.
        PEM_write_X509(out, cert);
        std::fclose(out);
        ca_file_ = pem.string();
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, cert);
        SSL_CTX_use_PrivateKey(context_, key);
        // The context holds its own references to both objects, so they live on in it.
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        // Waiting in slices of 100 ms lets the thread notice stop_ even if no client ever comes.
        while (!stop_ && ::poll(&waiting, 1, 100) == 0) {
        }
        if (stop_) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, client);
        // If the handshake, the request or the head fails, client_left_ stays false: only a client
        // that left during the body counts.
        if (SSL_accept(ssl) == 1 && read_request(ssl) && write_all(ssl, drip_.head)) {
            const std::string chunk(drip_.chunk, 'x');
            std::size_t sent = 0;
            while (sent < drip_.body_bytes && !stop_) {
                std::this_thread::sleep_for(drip_.pause);
                // Trims the last chunk: a body of 250 bytes in chunks of 100 goes out as 100, 100
                // and 50.
                const std::size_t n = std::min(drip_.chunk, drip_.body_bytes - sent);
                // The first write after the client leaves may still succeed, as the system buffers
                // it; a later one fails. A body therefore needs chunks to spare for the departure
                // to be seen.
                if (!write_all(ssl, chunk.substr(0, n))) break;
                sent += n;
            }
            client_left_ = sent < drip_.body_bytes;
        }
        SSL_free(ssl);
        ::close(client);
    }

    static bool read_request(SSL* ssl) {
        std::string request;
        char buffer[1024];
        // The blank line may be split between two reads, so the whole text so far is searched.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return false;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    static bool write_all(SSL* ssl, const std::string& bytes) {
        // SSL_write has no defined result for zero bytes, so empty text counts as written without
        // a call.
        return bytes.empty() || SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }

    Drip drip_;
    SSL_CTX* context_ = nullptr;
    std::string ca_file_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    bool client_left_ = false;
    std::thread thread_;
};

// Without a length, only the closed connection marks the end of the body.
std::string head(std::optional<std::size_t> length) {
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
    return text + "\r\n";
}

// A drip of 40 bytes a second passes the stall limit (1 byte a second) and
// would go on for 20 s; the deadline must end it much sooner, whatever length
// the server declares.
TEST(HttpsClientDeadline, ADrippingServerIsCutOffAtTheDeadline) {
    struct Case {
        const char* name;
        std::optional<std::size_t> declared;
        TransferDeadline deadline;
    };
    // If the declared 100000 bytes bought time at 1000 bytes a second, that would be 100 s, and
    // the drip would finish first.
    const Case cases[] = {
        {"manifest: a fixed deadline", 100000, {1000ms, 0}},
        {"package: no declared length", std::nullopt, {1000ms, 1000}},
        {"package: a long declared length buys no time", 100000, {1000ms, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir temp;
        // 800 single bytes, each after 25 ms, take at least 20 s.
        DripServer server(Drip{head(c.declared), 800, 1, 25ms}, temp.path());
        HttpsOptions options;
        options.test_ca_file = server.ca_file();
        const auto start = std::chrono::steady_clock::now();
        try {
            quorvale::https_get(server.url(), "application/json", "test", 1024 * 1024, c.deadline, options);
            ADD_FAILURE() << "the dripped answer was accepted";
        } catch (const HttpsError& error) {
            EXPECT_STREQ(error.what(), "the transfer passed its deadline");
        }
        // Guards the other side: a transfer cut off before the floor is wrong as well.
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.deadline.floor);
        EXPECT_TRUE(server.client_left_early());
    }
}

// A body that keeps up the rate is taken whole, although it lasts well past
// the floor.
TEST(HttpsClientDeadline, ABodyThatKeepsUpTheRateArrivesWhole) {
    testing_support::TempDir temp;
    // 30 chunks at 50 ms take at least 1.5 s, three times the floor, at no more than 2000 bytes a
    // second against the 500 required.
    DripServer server(Drip{head(3000), 3000, 100, 50ms}, temp.path());
    HttpsOptions options;
    options.test_ca_file = server.ca_file();
    const auto start = std::chrono::steady_clock::now();
    const auto response = quorvale::https_get(server.url(), "application/octet-stream", "test", 1024 * 1024,
                                              TransferDeadline{500ms, 500}, options);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(3000, 'x'));
    EXPECT_FALSE(server.client_left_early());
}

}  // namespace
