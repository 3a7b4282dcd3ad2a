#pragma once

// A real HTTPS server on loopback for tests: Python's http.server with a certificate of a
// throw-away test CA serving a directory (or plain HTTP, to test what must refuse it), stopped by
// its pid.
//   GET /stall...        answers nothing for 30 seconds (for time limits)
//   GET /redirect?to=URL answers 302 to URL
//   GET /headers         answers with the request's header lines
//   GET /unsized/FILE    the file without a Content-Length: its end is where the connection closes
//   GET /overlong/FILE   the whole file in one chunk, under a Content-Length of half its size
//   anything else        the file under the served directory, or 404

#include <memory>
#include <string>

#include "certificates.hpp"
#include "process.hpp"

namespace zelqa::test {

enum class Transport { https, http };

class HttpsServer {
public:
    explicit HttpsServer(std::filesystem::path root, Transport transport = Transport::https)
        : root_(std::move(root)), scheme_(transport == Transport::https ? "https" : "http") {
        std::vector<std::string> argv{"python3", (dir_ / "server.py").string(), root_.string()};
        if (transport == Transport::https) {
            certs_ = make_test_certificates(dir_, {"localhost"});
            argv.push_back(certs_.cert.string());
            argv.push_back(certs_.key.string());
        }
        write_file(dir_ / "server.py", SERVER_SCRIPT);
        process_ = std::make_unique<Subprocess>(argv);
        auto line = process_->read_line(10s);
        if (!line) throw std::runtime_error("HTTPS server did not start: " + process_->output());
        port_ = std::stoi(*line);
    }

    // The certificate file that makes the server trusted (for SSL_CERT_FILE).
    std::string ca_file() const { return certs_.ca.string(); }
    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    static constexpr const char* SERVER_SCRIPT = R"PY(
import functools, http.server, os, ssl, sys, time, urllib.parse
root = sys.argv[1]

class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/stall'):
            time.sleep(30)
            return
        if self.path == '/headers':
            body = str(self.headers).encode()
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        for route in ('/unsized/', '/overlong/'):
            if not self.path.startswith(route):
                continue
            with open(os.path.join(root, self.path[len(route):]), 'rb') as f:
                body = f.read()
            self.send_response(200)
            self.send_header('Connection', 'close')
            if route == '/overlong/':
                self.send_header('Content-Length', str(len(body) // 2))
                self.send_header('Transfer-Encoding', 'chunked')
                body = b'%x\r\n' % len(body) + body + b'\r\n0\r\n\r\n'
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
            return
        if self.path.startswith('/redirect?'):
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)['to'][0]
            self.send_response(302)
            self.send_header('Location', target)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        return super().do_GET()

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=root))
server.daemon_threads = True
if len(sys.argv) == 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

    TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
    std::filesystem::path root_;
    std::string scheme_;
    TestCertificates certs_;
    std::unique_ptr<Subprocess> process_;
    int port_ = 0;
};

} // namespace zelqa::test
