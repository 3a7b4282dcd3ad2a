/*
 * Fills a directory given by the caller with a CA, a server certificate signed by it and a
 * self-signed one, and returns their paths. The commands run in a fixed order, since signing reads
 * the CA's files and the request written before it. A failing command throws, and the files last
 * only as long as the caller keeps the directory.
 */
#pragma once
// A test CA and server certificates made with the openssl tool, for loopback TLS servers in tests.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "process.hpp"

namespace zelqa::test {

namespace fs = std::filesystem;

struct TestCertificates {
    fs::path ca;             // the test CA, for SSL_CERT_FILE
    fs::path cert, key;      // signed by the test CA for the given names, 127.0.0.1 and ::1
    fs::path untrusted_cert; // self-signed, trusted by nobody
    fs::path untrusted_key;
};

inline TestCertificates make_test_certificates(const fs::path& dir,
                                               const std::vector<std::string>& dns_names) {
    const std::string openssl = "/usr/bin/openssl";
    // The -nodes option leaves the private keys unencrypted, so neither openssl nor a server has
    // to ask for a passphrase.
    const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:prime256v1", "-nodes"};
    TestCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server.key",
                         dir / "untrusted.pem", dir / "untrusted.key"};
    const auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), new_key.begin(), new_key.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    run_tool(with({openssl, "req", "-x509"},
                  {"-keyout", (dir / "ca.key").string(), "-out", out.ca.string(), "-days", "2",
                   "-subj", "/CN=Zelqa Test CA"}));
    std::string names = "subjectAltName=IP:127.0.0.1,IP:::1";
    for (const auto& name : dns_names) {
        names += ",DNS:" + name;
    }
    // The unnamed stream is closed at the end of this statement, so the text is on disk before
    // openssl reads it.
    std::ofstream(dir / "server.ext")
        << names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    run_tool(
        with({openssl, "req", "-new"}, {"-keyout", out.key.string(), "-out",
                                        (dir / "server.csr").string(), "-subj", "/CN=localhost"}));
    run_tool({openssl, "x509", "-req", "-in", (dir / "server.csr").string(), "-CA", out.ca.string(),
              "-CAkey", (dir / "ca.key").string(), "-CAcreateserial", "-out", out.cert.string(),
              "-days", "2", "-extfile", (dir / "server.ext").string()});
    // The names match a loopback server, so a client that refuses this certificate does so for its
    // missing trust and not for a wrong name.
    run_tool(with(
        {openssl, "req", "-x509"},
        {"-keyout", out.untrusted_key.string(), "-out", out.untrusted_cert.string(), "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}));
    return out;
}

} // namespace zelqa::test
