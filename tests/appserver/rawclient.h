#pragma once
// A client that speaks to the daemon byte by byte, as an attacker or a broken client would:
// a TCP connection from a chosen loopback address, optionally TLS with chosen suites, raw
// HTTP requests and answers read under a deadline.
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace daemontest {

class TRawClient {
public:
    /// Connects from source (a 127.x.y.z address) to 127.0.0.1:port; Ok() tells whether it did.
    TRawClient(int port, const char* source = "127.0.0.1") {
        FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(FFd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (FFd >= 0) close(FFd);
            FFd = -1;
        }
    }
    ~TRawClient() {
        if (FSsl) SSL_free(FSsl);
        if (FCtx) SSL_CTX_free(FCtx);
        if (FFd >= 0) close(FFd);
    }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Ok() const { return FFd >= 0; }

    /// TLS handshake; suites (OpenSSL names) and a highest version narrow what is offered.
    bool Handshake(const char* suites = nullptr, int maxVersion = 0) {
        if (FFd < 0) return false;
        FCtx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_security_level(FCtx, 0);  // offer even what the server should refuse
        if (suites && SSL_CTX_set_cipher_list(FCtx, suites) != 1) return false;
        if (maxVersion) SSL_CTX_set_max_proto_version(FCtx, maxVersion);
        if (maxVersion && maxVersion < TLS1_2_VERSION) SSL_CTX_set_min_proto_version(FCtx, maxVersion);
        FSsl = SSL_new(FCtx);
        SSL_set_fd(FSsl, FFd);
        return SSL_connect(FSsl) == 1;
    }
    /// The suite agreed on, after a handshake.
    std::string Suite() const { return FSsl ? SSL_get_cipher_name(FSsl) : std::string(); }

    bool Send(const std::string& bytes) {
        if (FFd < 0) return false;
        if (FSsl) return SSL_write(FSsl, bytes.data(), int(bytes.size())) == int(bytes.size());
        return ::send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    bool Post(const std::string& body) {
        return Send("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    /// Reads until the connection ends or one whole HTTP answer (by its Content-Length) has
    /// arrived, for at most timeout; what arrived.
    std::string Answer(std::chrono::milliseconds timeout) {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + timeout;
        FEnded = false;
        // Reads must not block: a TLS 1.3 server's session tickets make the socket readable
        // with no answer behind them.
        const int flags = fcntl(FFd, F_GETFL);
        fcntl(FFd, F_SETFL, flags | O_NONBLOCK);
        while (!Complete(got)) {
            if (!(FSsl && SSL_pending(FSsl) > 0)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (left.count() < 0) break;
                pollfd p{FFd, POLLIN, 0};
                if (poll(&p, 1, int(left.count())) <= 0) break;
            }
            char buf[16384];
            const int n = FSsl ? SSL_read(FSsl, buf, sizeof buf) : int(::recv(FFd, buf, sizeof buf, 0));
            if (n <= 0) {
                if (FSsl ? SSL_get_error(FSsl, n) == SSL_ERROR_WANT_READ : n < 0 && errno == EAGAIN) continue;
                FEnded = true;
                break;
            }
            got.append(buf, size_t(n));
        }
        fcntl(FFd, F_SETFL, flags);
        return got;
    }
    /// The first bytes of an answer (one TLS record at most), waiting up to ms for them.
    std::string First(int ms) {
        char buf[16384];
        const int n = FSsl && Readable(ms) ? SSL_read(FSsl, buf, sizeof buf) : 0;
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    /// Whether bytes of an answer are waiting, within ms, without reading them.
    bool Readable(int ms) {
        pollfd p{FFd, POLLIN, 0};
        return FFd >= 0 && ((FSsl && SSL_pending(FSsl) > 0) || poll(&p, 1, ms) > 0);
    }
    /// Whether the last Answer saw the server end the connection.
    bool Ended() const { return FEnded; }

private:
    static bool Complete(const std::string& got) {
        const size_t head = got.find("\r\n\r\n");
        if (head == std::string::npos) return false;
        const size_t at = got.find("Content-Length: ");
        if (at == std::string::npos || at > head) return true;
        return got.size() >= head + 4 + std::stoul(got.substr(at + 16, 20));
    }
    int FFd = -1;
    SSL_CTX* FCtx = nullptr;
    SSL* FSsl = nullptr;
    bool FEnded = false;
};

} // namespace daemontest
