/*
 * Runs probe_workspace against a local server whose answers are chosen by host name and path, and
 * checks the host comparison and the JSON writer directly. One server is started for the whole
 * suite from the table in workspace_routes. The tests name addresses with port placeholders such
 * as {plain}; the fixture's probe fills them in, parses the address and returns the result, which
 * most tests compare as a whole. The environment is set for each test, and some tests change it
 * further before they probe.
 */
#include "app/workspace/probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <future>
#include <memory>
#include <vector>

#include "support/workspace_server.hpp"

namespace zelqa::app {
namespace {

using std::chrono::milliseconds;
using test::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string CAPTIVE = "Captive portal or unexpected network redirect detected";
const std::string CANNOT_CONNECT = "Unable to connect to workspace server";
const std::string TIMED_OUT = "Connection timed out";
// Only the start of a reason. The client's own description follows, and its wording is not fixed
// here apart from the redirect limit.
const std::string NETWORK_CHECK_FAILED = "Network check failed: ";

ProbeResult reachable(std::uint16_t status) {
    return {.reachable = true, .status = status, .reason = std::nullopt};
}
// The status is optional because a server error or a foreign host still has one, while a failed
// connection has none.
ProbeResult unreachable(std::optional<std::uint16_t> status, std::string reason) {
    return {.reachable = false, .status = status, .reason = std::move(reason)};
}

} // namespace

// gtest finds PrintTo by argument-dependent lookup, which does not look into an unnamed namespace.
// This is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(const ProbeResult& result, std::ostream* out) { *out << probe_result_to_json(result); }

namespace {

// The location may hold port placeholders, since the table is built before the server that listens
// on those ports.
nlohmann::json redirect(const std::string& location) {
    return {{"status", 302}, {"location", location}, {"body", "none"}};
}
// Callers pass "none" for 204 and 304, as HTTP allows no body with these statuses.
nlohmann::json status(int code, const char* body = "small") {
    return {{"status", code}, {"body", body}};
}

// A key is the host, a space and the path, without a port. One server can so play many workspaces,
// and a redirect to another port or scheme needs only another entry under the same host.
nlohmann::json workspace_routes() {
    nlohmann::json routes = {
        {"localhost /", status(200)},
        {"127.0.0.1 /", status(200)},
        {"s200.localhost /", status(200)},
        {"s204.localhost /", status(204, "none")},
        {"s304.localhost /", status(304, "none")},
        {"s401.localhost /", status(401)},
        {"s403.localhost /", status(403)},
        {"s404.localhost /", status(404)},
        {"s499.localhost /", status(499)},
        {"s500.localhost /", status(500)},
        {"s502.localhost /", status(502)},
        {"s503.localhost /", status(503)},
        {"noloc.localhost /", status(302, "none")},
        {"hdr.localhost /", {{"check", true}}},
        {"workspace.example /", {{"check", true}}},
        {"up.localhost /", redirect("http://a.b.up.localhost:{plain}/")},
        {"a.b.up.localhost /", status(200)},
        {"down.localhost /", redirect("http://x.down.localhost:{plain}/")},
        {"x.down.localhost /", status(502)},
        {"port.localhost /", redirect("http://port.localhost:{plain2}/elsewhere")},
        {"port.localhost /elsewhere", status(200)},
        {"scheme.localhost /", redirect("https://scheme.localhost:{tls}/secure")},
        {"scheme.localhost /secure", status(200)},
        {"kid.parent.localhost /", redirect("http://parent.localhost:{plain}/")},
        {"parent.localhost /", status(200)},
        {"away.localhost /", redirect("http://127.0.0.1:{plain}/away")},
        {"127.0.0.1 /away", status(200)},
        {"fix.localhost /", redirect("http://evil-fix.localhost:{plain}/")},
        {"evil-fix.localhost /", status(200)},
        {"portal.localhost /", redirect("http://login.localhost:{plain}/")},
        {"login.localhost /", status(503)},
        {"silent.localhost /", {{"body", "silent"}}},
        {"nothing.localhost /", {{"body", "nothing"}}},
        {"garbage.localhost /", {{"body", "garbage"}}},
        {"stall.localhost /", {{"body", "stall"}}},
        {"headstall.localhost /", {{"body", "head-stall"}}},
        {"huge.localhost /", {{"body", "huge"}}},
    };
    // Chains of five and six redirects on the same host, ending in 200.
    for (const int length : {5, 6}) {
        const std::string host = "chain" + std::to_string(length) + ".localhost";
        // For length 5 the steps 0 to 4 send "/" to "/1", "/1" to "/2" and so on up to "/5", which
        // makes five redirects; the line after the loop lets "/5" answer 200.
        for (int step = 0; step < length; ++step) {
            const std::string from = step == 0 ? "/" : "/" + std::to_string(step);
            routes[host + " " + from] = redirect("/" + std::to_string(step + 1));
        }
        routes[host + " /" + std::to_string(length)] = status(200);
    }
    return routes;
}

// The server, certificates and directory are static and shared by all tests of the suite, while
// the environment member is made anew for each test. A route must therefore not rely on being
// asked only once.
class ProbeTest : public ::testing::Test {
protected:
    // The order matters: the certificates are written into the directory, and the server is given
    // both.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>();
        certs_ = std::make_unique<test::TestCertificates>(test::make_test_certificates(
            dir_->path(), {"localhost", "scheme.localhost", "silent.localhost"}));
        server_ =
            std::make_unique<test::WorkspaceServer>(workspace_routes(), *certs_, dir_->path());
    }
    // Goes in the reverse order, so that the server is gone before the certificates and the
    // directory it was given.
    static void TearDownTestSuite() {
        server_.reset();
        certs_.reset();
        dir_.reset();
    }

    // Static, so the threads of the time-out test can call it without the fixture object. An
    // address that does not parse marks the test as failed and yields a default result instead of
    // reading an empty optional; ASSERT_TRUE cannot be used in a function that returns a value.
    static ProbeResult probe(const std::string& address, milliseconds limit = PROBE_TIMEOUT) {
        const auto origin = base::Url::parse(server_->expand(address));
        EXPECT_TRUE(origin.has_value()) << address;
        return origin ? probe_workspace(*origin, limit) : ProbeResult{};
    }

    // Reads certs_, so a fixture object can exist only after SetUpTestSuite. As a member it is set
    // up before the test body, and a ScopedEnv in a body therefore has the last word.
    test::LoopbackOnlyEnv loopback_only_{certs_->ca};

    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<test::TestCertificates> certs_;
    static inline std::unique_ptr<test::WorkspaceServer> server_;
};

struct OutcomeCase {
    const char* origin;
    ProbeResult expected;
};

TEST_F(ProbeTest, SortsResponsesByHostThenStatus) {
    // The edge lies between 499 and 500: refusals such as 401 or 404 still prove that the
    // workspace answers. For portal.localhost the redirect ends at login.localhost with 503; the
    // status is kept, but the reason is the foreign host and not the server error. A 302 without a
    // location cannot be followed and counts as the final answer.
    const OutcomeCase cases[] = {
        {"http://s200.localhost:{plain}", reachable(200)},
        {"http://s204.localhost:{plain}", reachable(204)},
        {"http://s401.localhost:{plain}", reachable(401)},
        {"http://s403.localhost:{plain}", reachable(403)},
        {"http://s404.localhost:{plain}", reachable(404)},
        {"http://s499.localhost:{plain}", reachable(499)},
        {"http://s304.localhost:{plain}", reachable(304)},
        {"http://noloc.localhost:{plain}", reachable(302)},
        {"http://s500.localhost:{plain}", unreachable(500, "Workspace server returned HTTP 500")},
        {"http://s502.localhost:{plain}", unreachable(502, "Workspace server returned HTTP 502")},
        {"http://s503.localhost:{plain}", unreachable(503, "Workspace server returned HTTP 503")},
        // The request carries the probe's user agent and "Cache-Control: no-cache".
        {"http://hdr.localhost:{plain}", reachable(200)},
        {"https://localhost:{tls}", reachable(200)},
        {"https://127.0.0.1:{tls}", reachable(200)},
        // Redirects: sub-domains at any depth, another port or scheme on the same host pass.
        {"http://up.localhost:{plain}", reachable(200)},
        {"http://down.localhost:{plain}", unreachable(502, "Workspace server returned HTTP 502")},
        {"http://port.localhost:{plain}", reachable(200)},
        {"http://scheme.localhost:{plain}", reachable(200)},
        {"http://chain5.localhost:{plain}", reachable(200)},
        // The parent, an unrelated host and a mere suffix do not; the host test comes first.
        {"http://kid.parent.localhost:{plain}", unreachable(200, CAPTIVE)},
        {"http://away.localhost:{plain}", unreachable(200, CAPTIVE)},
        {"http://fix.localhost:{plain}", unreachable(200, CAPTIVE)},
        {"http://portal.localhost:{plain}", unreachable(503, CAPTIVE)},
        // The head is all that is waited for: a body that stalls or is huge does not matter.
        {"http://stall.localhost:{plain}", reachable(200)},
        {"http://headstall.localhost:{plain}", reachable(200)},
        {"http://huge.localhost:{plain}", reachable(200)},
    };
    for (const auto& [origin, expected] : cases) {
        EXPECT_EQ(probe(origin), expected) << origin;
    }
}

TEST_F(ProbeTest, ConnectionFailuresCarryNoStatus) {
    // The port is known only at run time, so the table holds the word CLOSED in its place.
    const std::string closed = std::to_string(test::closed_port());
    const OutcomeCase cases[] = {
        {"https://localhost:{untrusted}", unreachable(std::nullopt, CANNOT_CONNECT)},
        {"https://localhost:{plain}",
         unreachable(std::nullopt, CANNOT_CONNECT)}, // TLS to a plain server
        {"http://127.0.0.1:CLOSED", unreachable(std::nullopt, CANNOT_CONNECT)},
        {"http://localhost:CLOSED", unreachable(std::nullopt, CANNOT_CONNECT)},
    };
    for (const auto& [origin, expected] : cases) {
        std::string address = origin;
        if (const auto at = address.find("CLOSED"); at != std::string::npos) {
            // 6 is the length of "CLOSED". The replacement is made in a copy, and a failure
            // message shows the address as the table has it.
            address.replace(at, 6, closed);
        }
        EXPECT_EQ(probe(address), expected) << origin;
    }
}

TEST_F(ProbeTest, OtherFailuresCarryTheClientsDescription) {
    const char* origins[] = {
        "http://chain6.localhost:{plain}", // the sixth redirect
        "http://nothing.localhost:{plain}",
        "http://garbage.localhost:{plain}",
    };
    // The client's wording may differ between its versions, so only the form is checked: the fixed
    // start, some text after it and no line break.
    for (const char* origin : origins) {
        const auto result = probe(origin);
        EXPECT_FALSE(result.reachable) << origin;
        EXPECT_EQ(result.status, std::nullopt) << origin;
        // Has to stop the test, because the next lines read the optional.
        ASSERT_TRUE(result.reason.has_value()) << origin;
        EXPECT_THAT(*result.reason, StartsWith(NETWORK_CHECK_FAILED)) << origin;
        EXPECT_GT(result.reason->size(), NETWORK_CHECK_FAILED.size()) << origin;
        EXPECT_EQ(result.reason->find('\n'), std::string::npos) << origin;
    }
    // Together with chain5, which is reachable, this pins the limit: five redirects are followed
    // and the sixth fails.
    EXPECT_THAT(*probe("http://chain6.localhost:{plain}").reason, HasSubstr("(5) redirects"));
}

TEST_F(ProbeTest, TrustsOnlyTheConfiguredStore) {
    // Without SSL_CERT_FILE the system store is used, and it does not know the test CA.
    ScopedEnv no_cert_file("SSL_CERT_FILE", std::nullopt);
    // The same address is reachable in SortsResponsesByHostThenStatus, so the difference comes
    // from the unset variable and not from the server.
    EXPECT_EQ(probe("https://localhost:{tls}"), unreachable(std::nullopt, CANNOT_CONNECT));
}

TEST_F(ProbeTest, UsesTheProxyFromTheEnvironment) {
    // The host is only known to the proxy; the probe's headers arrive there too.
    ScopedEnv proxy("http_proxy", server_->expand("http://127.0.0.1:{plain}"));
    // Either spelling could exempt hosts from the proxy, so both are unset for this test.
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    EXPECT_EQ(probe("http://workspace.example"), reachable(200));
}

TEST_F(ProbeTest, HugeBodyIsNotRead) {
    ASSERT_EQ(probe("http://huge.localhost:{plain}"), reachable(200));
    // The server never finished writing its 64 MiB body: the probe had closed the connection.
    std::string stats;
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    const std::string address = server_->expand("http://127.0.0.1:{plain}/stats");
    curl_slist* headers = curl_slist_append(nullptr, "Host: control");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    // curl_easy_setopt takes variable arguments, so the plus sign is needed to turn the lambda
    // into a plain function pointer. The callback must return the full number of bytes, or curl
    // treats the transfer as failed.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stats);
    // A failure here does not end the test, so the header list and the handle are still freed
    // below. The list must live until the transfer is over.
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    EXPECT_THAT(stats, HasSubstr("complete=0"));
}

// Six probes that get no answer run at once. One after another they would need six times
// PROBE_TIMEOUT; the last check allows one PROBE_TIMEOUT plus 1.5 s for the whole test, which
// holds only if they wait side by side.
TEST_F(ProbeTest, SilentServersTimeOutTogetherAndBlockNobody) {
    test::SilentListener silent_tcp;
    const std::string tcp = std::to_string(silent_tcp.port());
    const std::vector<std::string> origins = {
        "http://silent.localhost:{plain}", "http://silent.localhost:{plain2}",
        "https://silent.localhost:{tls}",  "http://127.0.0.1:" + tcp,
        "http://127.0.0.1:" + tcp,         "https://127.0.0.1:" + tcp,
    };
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::vector<std::future<std::pair<ProbeResult, Clock::duration>>> running;
    for (const auto& origin : origins) {
        // launch::async is needed: a deferred task would not start until get(), and wait_for would
        // never report it as ready. Each task measures its own time, so waiting for the futures in
        // turn does not distort it.
        running.push_back(std::async(std::launch::async, [origin] {
            const auto begin = Clock::now();
            auto result = probe(origin);
            return std::pair{std::move(result), Clock::now() - begin};
        }));
    }
    // A server that answers is not held up by the silent ones.
    const auto quick_begin = Clock::now();
    EXPECT_EQ(probe("http://s200.localhost:{plain}"), reachable(200));
    EXPECT_LT(Clock::now() - quick_begin, milliseconds(1500));

    const auto margin = milliseconds(1500);
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Bounds the wait, as get() alone would block for as long as a hanging probe does.
        ASSERT_EQ(running[i].wait_for(PROBE_TIMEOUT + margin * 2), std::future_status::ready)
            << origins[i];
        const auto [result, took] = running[i].get();
        EXPECT_EQ(result, unreachable(std::nullopt, TIMED_OUT)) << origins[i];
        // The lower bound shows that the probe really waited for its limit and did not fail early
        // for another reason; 100 ms are allowed for timer inaccuracy.
        EXPECT_GE(took, PROBE_TIMEOUT - milliseconds(100)) << origins[i];
        EXPECT_LT(took, PROBE_TIMEOUT + margin) << origins[i];
    }
    EXPECT_LT(Clock::now() - started, PROBE_TIMEOUT + margin);
}

TEST(ProbeHostTest, SameHostInAnyCaseOrASubDomain) {
    struct Case {
        const char* final_host;
        const char* requested_host;
        bool passes;
    } const cases[] = {
        {"app.zelqa.ai", "app.zelqa.ai", true},
        {"APP.Zelqa.AI", "app.zelqa.ai", true},
        {"app.zelqa.ai", "APP.ZELQA.AI", true},
        {"eu.app.zelqa.ai", "app.zelqa.ai", true},
        {"a.b.c.APP.zelqa.ai", "app.zelqa.ai", true},
        {"zelqa.ai", "app.zelqa.ai", false},         // the parent
        {"evilapp.zelqa.ai", "app.zelqa.ai", false}, // a suffix without a dot
        {"evil-app.zelqa.ai", "app.zelqa.ai", false},
        {"app.zelqa.ai.evil", "app.zelqa.ai", false},
        {"portal.example", "app.zelqa.ai", false},
        {"[::1]", "[::1]", true},
        {"127.0.0.1", "localhost", false},
        {"", "app.zelqa.ai", false},
        {"", "", true},
    };
    for (const auto& [final_host, requested_host, passes] : cases) {
        EXPECT_EQ(is_same_host_or_subdomain(final_host, requested_host), passes)
            << final_host << " / " << requested_host;
    }
}

TEST(ProbeJsonTest, WritesCompactJsonWithNullForAbsentValues) {
    struct Case {
        ProbeResult result;
        const char* json;
    } const cases[] = {
        {reachable(200), R"({"reachable":true,"status":200,"reason":null})"},
        {unreachable(std::nullopt, "Connection timed out"),
         R"({"reachable":false,"status":null,"reason":"Connection timed out"})"},
        {unreachable(503, "Workspace server returned HTTP 503"),
         R"({"reachable":false,"status":503,"reason":"Workspace server returned HTTP 503"})"},
        {unreachable(std::nullopt, "say \"hi\"\\\n\t\x01 caf\xC3\xA9"),
         R"({"reachable":false,"status":null,"reason":"say \"hi\"\\\n\t\u0001 café"})"},
        // Bytes that are not UTF-8 cannot make the writer fail.
        {unreachable(std::nullopt, "bad \xFF byte"),
         "{\"reachable\":false,\"status\":null,\"reason\":\"bad \xEF\xBF\xBD byte\"}"},
    };
    for (const auto& [result, json] : cases) {
        EXPECT_EQ(probe_result_to_json(result), json);
    }
}

} // namespace
} // namespace zelqa::app
