#pragma once
// Test support for code that talks to a workspace server: a loopback server process
// (workspace_server.py, stopped by its pid), a listener that completes TCP handshakes and never
// answers, and a loopback-only environment. Certificates come from certificates.hpp.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "certificates.hpp"
#include "process.hpp"

namespace zelqa::test {

namespace fs = std::filesystem;

// The loopback workspace server; see workspace_server.py for the route format.
class WorkspaceServer {
public:
    WorkspaceServer(const nlohmann::json& routes, const TestCertificates& certs,
                    const fs::path& dir)
        : process_(start(routes, certs, dir)) {
        const auto line = process_.read_line(std::chrono::seconds(15));
        if (!line) {
            throw std::runtime_error("workspace server did not start");
        }
        std::istringstream(*line) >> plain >> plain2 >> tls >> untrusted;
        if (plain == 0 || untrusted == 0) {
            throw std::runtime_error("workspace server printed no ports: " + *line);
        }
    }

    // Replaces {plain}, {plain2}, {tls} and {untrusted} with the port numbers.
    [[nodiscard]] std::string expand(std::string text) const {
        const std::pair<const char*, std::uint16_t> keys[] = {
            {"{plain}", plain}, {"{plain2}", plain2}, {"{tls}", tls}, {"{untrusted}", untrusted}};
        for (const auto& [key, port] : keys) {
            for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
                text.replace(at, std::string_view(key).size(), std::to_string(port));
            }
        }
        return text;
    }

    std::uint16_t plain = 0, plain2 = 0, tls = 0, untrusted = 0;

private:
    static std::vector<std::string> start(const nlohmann::json& routes,
                                          const TestCertificates& certs, const fs::path& dir) {
        std::ofstream(dir / "routes.json") << routes.dump();
        return {"/usr/bin/python3",
                ZELQA_SOURCE_DIR "/tests/unit/support/workspace_server.py",
                (dir / "routes.json").string(),
                certs.cert.string(),
                certs.key.string(),
                certs.untrusted_cert.string(),
                certs.untrusted_key.string()};
    }

    Subprocess process_;
};

// Listens on 127.0.0.1 and never accepts: the kernel completes the handshakes, nobody answers.
class SilentListener {
public:
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 512) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (it was bound once and released).
inline std::uint16_t closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Loopback only for the scope: no proxy from the caller's environment, and `ca` as the trust store.
class LoopbackOnlyEnv {
public:
    explicit LoopbackOnlyEnv(const fs::path& ca) : cert_file_("SSL_CERT_FILE", ca.string()) {}

private:
    ScopedEnv cert_file_;
    ScopedEnv http_proxy_{"http_proxy", std::nullopt};
    ScopedEnv https_proxy_{"https_proxy", std::nullopt};
    ScopedEnv https_proxy_upper_{"HTTPS_PROXY", std::nullopt};
    ScopedEnv all_proxy_{"all_proxy", std::nullopt};
    ScopedEnv all_proxy_upper_{"ALL_PROXY", std::nullopt};
};

} // namespace zelqa::test
