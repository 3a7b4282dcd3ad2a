#pragma once
// Test support for code that talks to a workspace server: a loopback server process
// (workspace_server.py, stopped by its pid), a test CA made with the openssl tool, a listener
// that completes TCP handshakes and never answers, and scoped environment variables.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace zelqa::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zelqa-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A child process owned by its pid: stopped with SIGTERM, then SIGKILL, on destruction.
class ChildProcess {
public:
    // Capture makes standard output a pipe for read_line; Discard sends both outputs to /dev/null.
    enum class Output { Inherit, Capture, Discard };

    // Starts argv[0], an absolute path.

    ChildProcess(const std::vector<std::string>& argv, Output output) {
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (output == Output::Discard) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        const bool capture_stdout = output == Output::Capture;
        if (capture_stdout) {
            if (pipe2(fds, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe2 failed");
            }
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        }
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (capture_stdout) {
            close(fds[1]);
            stdout_fd_ = fds[0];
        }
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~ChildProcess() {
        if (stdout_fd_ >= 0) {
            close(stdout_fd_);
        }
        if (pid_ > 0 && !wait_for(std::chrono::milliseconds(0))) {
            kill(pid_, SIGTERM);
            if (!wait_for(std::chrono::seconds(3))) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits at most `limit` for the process to end; true once it has been reaped.
    bool wait_for(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return true;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
                return done < 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // One line of the child's standard output, waited for at most `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{.fd = stdout_fd_, .events = POLLIN, .revents = 0};
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char c = 0;
            if (read(stdout_fd_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
    }

    [[nodiscard]] int exit_code() const { return exit_code_; }

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int exit_code_ = -1;
};

inline void run_tool(const std::vector<std::string>& argv) {
    ChildProcess child(argv, ChildProcess::Output::Discard);
    if (!child.wait_for(std::chrono::seconds(30)) || child.exit_code() != 0) {
        throw std::runtime_error(argv[0] + " failed");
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
        : process_(start(routes, certs, dir), ChildProcess::Output::Capture) {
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

    ChildProcess process_;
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

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace zelqa::test
