/*
 * Exercises the HTTP client against a local HTTPS server shared by the whole suite. A response of
 * whatever status is a value, 404 and 302 included; an error is left for requests that give no
 * usable response, such as a body over the cap or a failed connection.
 */
#include "base/net/http.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/sys/unique_fd.hpp"
#include "support/https_server.hpp"

namespace zelqa::base {
namespace {

using namespace std::chrono_literals;

class HttpTest : public ::testing::Test {
protected:
    // The directory is created first because the server is given its path, and it is deleted last
    // for the same reason.
    static void SetUpTestSuite() {
        www_ = new test::TempDir();
        server_ = new test::HttpsServer(www_->path());
        test::write_file(www_->path() / "hello.txt", "hello over TLS\n");
    }
    static void TearDownTestSuite() {
        delete server_;
        delete www_;
    }

    // Built anew with each test object, after SetUpTestSuite has run, so server_ is already set
    // here. It points SSL_CERT_FILE at the server's own CA, without which its certificate would
    // not verify.
    test::ScopedEnv trust_{"SSL_CERT_FILE", server_->ca_file()};
    static inline test::TempDir* www_ = nullptr;
    static inline test::HttpsServer* server_ = nullptr;
};

TEST_F(HttpTest, GetReturnsStatusAndBodyAndSendsAgentAndHeaders) {
    HttpOptions options;
    options.user_agent = "zelqa-test/9";
    options.headers = {"X-Probe: one", "Accept: text/plain"};
    auto hello = http_get_to_string(server_->url("/hello.txt"), options, 1024);
    ASSERT_TRUE(hello.has_value()) << hello.error().text;
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->body, "hello over TLS\n");

    auto echoed = http_get_to_string(server_->url("/headers"), options, 4096);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().text;
    EXPECT_NE(echoed->body.find("User-Agent: zelqa-test/9"), std::string::npos) << echoed->body;
    EXPECT_NE(echoed->body.find("X-Probe: one"), std::string::npos) << echoed->body;

    auto missing = http_get_to_string(server_->url("/missing"), options, 4096);
    ASSERT_TRUE(missing.has_value()) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpTest, BodyLargerThanTheCapIsAFailure) {
    // The body has 15 bytes, so a cap of 5 must give an error rather than a shortened body.
    auto capped = http_get_to_string(server_->url("/hello.txt"), {}, 5);
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().text, "Response is larger than 5 bytes");
}

TEST_F(HttpTest, RedirectLimitIsHonoured) {
    HttpOptions options;
    auto once = server_->url("/redirect?to=" + server_->url("/hello.txt"));
    EXPECT_EQ(http_get_to_string(once, options, 1024).value().body, "hello over TLS\n");
    // With no redirects allowed, the 302 itself is the result, not an error.
    options.max_redirects = 0;
    auto not_followed = http_get_to_string(once, options, 1024);
    ASSERT_TRUE(not_followed.has_value()) << not_followed.error().text;
    EXPECT_EQ(not_followed->status, 302);
}

TEST_F(HttpTest, DownloadWritesTheBodyOnlyForSuccess) {
    test::TempDir dir;
    UniqueFd fd(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    // The descriptor is used again below. As the 404 page is not written, the file offset stays at
    // 0 and the next body starts at the beginning of the file.
    auto missing = http_download_to_file(server_->url("/missing"), {}, fd.get(), 1024);
    ASSERT_TRUE(missing.has_value()) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(test::read_file(dir / "out"), "");

    auto ok = http_download_to_file(server_->url("/hello.txt"), {}, fd.get(), 1024);
    ASSERT_TRUE(ok.has_value()) << ok.error().text;
    EXPECT_EQ(ok->status, 200);
    // "hello over TLS" is 14 characters, and the newline makes 15.
    EXPECT_EQ(ok->bytes, 15u);
    EXPECT_EQ(test::read_file(dir / "out"), "hello over TLS\n");

    // Relies on nothing listening on port 1; the error text has to name the host.
    auto unreachable = http_download_to_file("https://127.0.0.1:1/x", {}, fd.get(), 1024);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_NE(unreachable.error().text.find("127.0.0.1"), std::string::npos)
        << unreachable.error().text;
}

} // namespace
} // namespace zelqa::base
