#pragma once
// Test support for code that talks to a workspace server: a loopback server process
// (workspace_server.py, stopped by its pid), a test CA made with the openssl tool, a listener
// that completes TCP handshakes and never answers, and a loopback-only environment.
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

#include "process.hpp"

namespace zelqa::test {

namespace fs = std::filesystem;

inline void run_tool(const std::vector<std::string>& argv) {
    if (const auto result = run_process(argv); result.exit_code != 0) {
        throw std::runtime_error(argv[0] + " failed: " + result.output);
    }
}

struct TestCertificates {
    fs::path ca;              // the test CA, for SSL_CERT_FILE
    fs::path cert, key;       // signed by the test CA for the given names, 127.0.0.1 and ::1
    fs::path untrusted_cert;  // self-signed, trusted by nobody
    fs::path untrusted_key;
};

inline TestCertificates make_test_certificates(const fs::path& dir, const std::vector<std::string>& dns_names) {
    const std::string openssl = "/usr/bin/openssl";
    const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    TestCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "untrusted.pem",
                         dir / "untrusted.key"};
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), new_key.begin(), new_key.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    run_tool(with({openssl, "req", "-x509"}, {"-keyout", (dir / "ca.key").string(), "-out", out.ca.string(),
                                             "-days", "2", "-subj", "/CN=Zelqa Test CA"}));
    std::string names = "subjectAltName=IP:127.0.0.1,IP:::1";
    for (const auto& name : dns_names) {
        names += ",DNS:" + name;
    }
    std::ofstream(dir / "server.ext") << names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    run_tool(with({openssl, "req", "-new"}, {"-keyout", out.key.string(), "-out", (dir / "server.csr").string(),
                                            "-subj", "/CN=localhost"}));
    run_tool({openssl, "x509", "-req", "-in", (dir / "server.csr").string(), "-CA", out.ca.string(), "-CAkey",
              (dir / "ca.key").string(), "-CAcreateserial", "-out", out.cert.string(), "-days", "2", "-extfile",
              (dir / "server.ext").string()});
    run_tool(with({openssl, "req", "-x509"}, {"-keyout", out.untrusted_key.string(), "-out",
                                             out.untrusted_cert.string(), "-days", "2", "-subj", "/CN=localhost",
                                             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}));
    return out;
}

// The loopback workspace server; see workspace_server.py for the route format.
class WorkspaceServer {
public:
    WorkspaceServer(const nlohmann::json& routes, const TestCertificates& certs, const fs::path& dir)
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
    static std::vector<std::string> start(const nlohmann::json& routes, const TestCertificates& certs,
                                          const fs::path& dir) {
        std::ofstream(dir / "routes.json") << routes.dump();
        return {"/usr/bin/python3", ZELQA_SOURCE_DIR "/tests/unit/support/workspace_server.py",
                (dir / "routes.json").string(), certs.cert.string(), certs.key.string(),
                certs.untrusted_cert.string(), certs.untrusted_key.string()};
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
            listen(fd_, 512) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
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

}  // namespace zelqa::test
