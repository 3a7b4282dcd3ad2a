/*
 * Checks the path of a command from the page to its answer. decode_bridge_message tests the key
 * and the shape of the incoming JSON, check_request_access compares the request's addresses with
 * the access policy, string_arg reads an argument, a Responder carries one answer back, and
 * bridge_reply wraps it for the page. Most tests are tables of inputs with the exact text
 * expected, because those texts are what the page receives. The script and template tests cover
 * how the key gets into the page's side of the bridge.
 */
#include "shell/command_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/text/template_text.hpp"
#include "config/access_policy.hpp"

namespace zelqa::shell {
namespace {

struct Answer {
    int calls = 0;
    bool ok = false;
    std::string payload;
};

// The callback holds a reference to the answer, and dropping the last Responder copy may still
// call it. The Answer must therefore be declared before the Responder, so that it is destroyed
// after it.
Responder recording(Answer& answer) {
    return Responder([&answer](bool ok, std::string payload) {
        ++answer.calls;
        answer.ok = ok;
        answer.payload = std::move(payload);
    });
}

// Copies share one answered state: the first call through any of them settles it and later calls
// do nothing. A value arrives as JSON text, a rejection as the bare message without quotes.
TEST(Responder, AnswersOnceWhateverComesLater) {
    Answer resolved;
    Responder first = recording(resolved);
    Responder copy = first;
    first.resolve({{"reachable", true}, {"status", 200}});
    copy.reject("too late");
    first.resolve(nullptr);
    EXPECT_EQ(resolved.calls, 1);
    EXPECT_TRUE(resolved.ok);
    EXPECT_EQ(resolved.payload, R"({"reachable":true,"status":200})");

    Answer rejected;
    Responder second = recording(rejected);
    second.reject("Command nope not found");
    second.resolve(1);
    EXPECT_EQ(rejected.calls, 1);
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.payload, "Command nope not found");
}

TEST(Responder, JsonTextPassesUnchangedAndCountsAsTheAnswer) {
    Answer answer;
    Responder responder = recording(answer);
    // The text is passed on without being parsed. A round trip through nlohmann::json would sort
    // the keys and put "reason" first.
    responder.resolve_json_text(R"({"reachable":false,"status":null,"reason":"x"})");
    responder.reject("too late");
    EXPECT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.payload, R"({"reachable":false,"status":null,"reason":"x"})");
}

TEST(Responder, OneAnswerAcrossRacingThreads) {
    std::atomic<int> calls{0};
    Responder responder([&calls](bool, std::string) { calls.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        // Each thread owns a copy; even numbers resolve and odd ones reject, so both kinds of
        // answer compete. The outer responder is still alive at the check below, so a drop cannot
        // add to the count.
        threads.emplace_back([responder, i] {
            if (i % 2 == 0)
                responder.resolve(i);
            else
                responder.reject("rejected");
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 1);
}

// A request nobody answers would leave the page waiting, so destroying the last copy rejects it
// with a fixed text. Earlier copies go silently, and after an answer the drop adds nothing.
TEST(Responder, DroppedUnansweredIsRejectedOnceByTheLastCopy) {
    Answer dropped;
    {
        Responder responder = recording(dropped);
        { Responder copy = responder; }
        EXPECT_EQ(dropped.calls, 0) << "a copy is still held";
    }
    EXPECT_EQ(dropped.calls, 1);
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.payload, DROPPED_REQUEST_TEXT);

    Answer answered;
    {
        Responder responder = recording(answered);
        responder.resolve(true);
    }
    EXPECT_EQ(answered.calls, 1);
    EXPECT_TRUE(answered.ok);

    // Dropped on a thread of its own, as a task dropped by the runtime would be.
    Answer on_thread;
    {
        Responder responder = recording(on_thread);
        // The closure takes over the responder and is destroyed with the thread. The moved-from
        // original must stay silent when the block ends, or the count would be 2.
        std::thread([moved = std::move(responder)] {}).join();
    }
    EXPECT_EQ(on_thread.calls, 1);
    EXPECT_FALSE(on_thread.ok);
}

TEST(Responder, InvalidUtf8InAReplyDoesNotThrow) {
    Answer answer;
    Responder responder = recording(answer);
    // nlohmann::json throws by default when it dumps invalid UTF-8. The reply must use the
    // replacing mode, which turns the byte 0xFF into U+FFFD, written EF BF BD.
    EXPECT_NO_THROW(responder.resolve(std::string("bad \xff byte")));
    EXPECT_EQ(answer.payload, "\"bad \xEF\xBF\xBD byte\"");
}

TEST(StringArg, DecodesOrNamesTheFault) {
    struct Case {
        nlohmann::json args;
        std::optional<std::string> value;
        std::string error;
    };
    const std::string prefix = "invalid args `url` for command `probe_workspace_url`: ";
    // Keys are case-sensitive and an empty string is a valid value. Arguments that are no object
    // count as a missing key. Numbers and booleans are quoted in the message, while lists and maps
    // are named only by kind. In braces, {1, 2} makes a JSON array, but {{"a", 1}} makes an
    // object, because each element is a pair that starts with a string.
    const std::vector<Case> cases = {
        {{{"url", "https://a.example"}, {"other", 1}}, "https://a.example", ""},
        {{{"url", ""}}, "", ""},
        {nlohmann::json::object(), std::nullopt,
         "command probe_workspace_url missing required key url"},
        {nlohmann::json::array(), std::nullopt,
         "command probe_workspace_url missing required key url"},
        {{{"URL", "x"}}, std::nullopt, "command probe_workspace_url missing required key url"},
        {{{"url", 5}}, std::nullopt, "invalid type: integer `5`, expected a string"},
        {{{"url", -7}}, std::nullopt, "invalid type: integer `-7`, expected a string"},
        {{{"url", 1.5}}, std::nullopt, "invalid type: floating point `1.5`, expected a string"},
        {{{"url", true}}, std::nullopt, "invalid type: boolean `true`, expected a string"},
        {{{"url", nullptr}}, std::nullopt, "invalid type: null, expected a string"},
        {{{"url", {1, 2}}}, std::nullopt, "invalid type: sequence, expected a string"},
        {{{"url", {{"a", 1}}}}, std::nullopt, "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        // The third field is the address of the view and the last one that of the sending
        // document. The responder ignores its answer, since each request is dropped unanswered at
        // the end of the round.
        CommandRequest request{"probe_workspace_url",
                               c.args,
                               "zelqa-shell://localhost/",
                               "main",
                               Responder([](bool, std::string) {}),
                               "zelqa-shell://localhost/"};
        auto result = string_arg(request, "url");
        if (c.value) {
            ASSERT_TRUE(result.has_value()) << c.args.dump();
            EXPECT_EQ(*result, *c.value);
        } else {
            ASSERT_FALSE(result.has_value()) << c.args.dump();
            EXPECT_EQ(result.error(), prefix + c.error);
        }
    }
}

constexpr std::string_view KEY = "rB0c!x7?Kq=wm.9LzT2@";

TEST(DecodeBridgeMessage, ChecksKeyThenShape) {
    struct Case {
        std::string json;
        std::optional<BridgeFault> fault; // nullopt: accepted
        std::string command;
    };
    // Dumped as JSON so that the key arrives with its quotes and any escapes it needs, ready to be
    // pasted into the messages below.
    const std::string key = nlohmann::json(KEY).dump();
    // A key that is present but wrong, including an empty one or a number, is dropped without a
    // word. A missing or null key, broken JSON, or a command that is absent, empty or no string is
    // refused with a text.
    const std::vector<Case> cases = {
        {R"({"key":)" + key +
             R"(,"command":"get_workspace_config","args":{},"url":"zelqa-shell://localhost/"})",
         std::nullopt, "get_workspace_config"},
        {R"({"key":)" + key + R"(,"command":"x"})", std::nullopt, "x"},
        {R"({"key":"rB0c!x7?Kq=wm.9LzT2#","command":"x"})", BridgeFault::Drop, ""},
        {R"({"key":"rB0c!x7?Kq=wm.9LzT2","command":"x"})", BridgeFault::Drop, ""},
        {R"({"key":"","command":"x"})", BridgeFault::Drop, ""},
        {R"({"key":12,"command":"x"})", BridgeFault::Drop, ""},
        {R"({"command":"x"})", BridgeFault::Refuse, ""},
        {R"({"key":null,"command":"x"})", BridgeFault::Refuse, ""},
        {R"({"key":)" + key + R"(})", BridgeFault::Refuse, ""},
        {R"({"key":)" + key + R"(,"command":""})", BridgeFault::Refuse, ""},
        {R"({"key":)" + key + R"(,"command":7})", BridgeFault::Refuse, ""},
        {R"(["not an object"])", BridgeFault::Refuse, ""},
        {"{broken", BridgeFault::Refuse, ""},
    };
    for (const auto& c : cases) {
        auto decoded = decode_bridge_message(c.json, KEY);
        if (!c.fault) {
            ASSERT_TRUE(decoded.has_value()) << c.json;
            EXPECT_EQ(decoded->command, c.command);
            EXPECT_TRUE(decoded->args.is_object());
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.json;
            EXPECT_EQ(decoded.error().fault, *c.fault) << c.json;
            // Drop and an empty text go together, so the caller has nothing to send back in that
            // case.
            EXPECT_EQ(decoded.error().text.empty(), *c.fault == BridgeFault::Drop) << c.json;
        }
    }
}

TEST(DecodeBridgeMessage, KeepsArgsObjectAndDocumentUrl) {
    const std::string key = nlohmann::json(KEY).dump();
    auto decoded = decode_bridge_message(
        R"({"key":)" + key +
            R"(,"command":"set_workspace_config","args":{"url":"https://a.example"},"url":"zelqa-shell://localhost/index.html"})",
        KEY);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->args, nlohmann::json({{"url", "https://a.example"}}));
    EXPECT_EQ(decoded->document_url, "zelqa-shell://localhost/index.html");

    // Only the key and the command can fail a message. Arguments that are no object become an
    // empty object and an address that is no string becomes empty, which the access check then
    // refuses.
    auto not_object =
        decode_bridge_message(R"({"key":)" + key + R"(,"command":"c","args":[1],"url":5})", KEY);
    ASSERT_TRUE(not_object.has_value());
    EXPECT_EQ(not_object->args, nlohmann::json::object());
    EXPECT_EQ(not_object->document_url, "");
}

TEST(CheckRequestAccess, LocalOnlyWhenTheViewAndTheSenderAreBoth) {
    struct Case {
        std::string view;
        std::string document;
        std::string command;
        bool allowed;
    };
    const std::string local = "zelqa-shell://localhost/index.html";
    const std::string remote = "http://127.0.0.1:8080/chat";
    // One remote address on either side is enough to refuse, for the program's own commands and
    // for plugin commands alike. An unknown sender, given as an empty address, is refused too.
    const Case cases[] = {
        {local, local, "probe_workspace_url", true},
        {local, local, "plugin:app|version", true},
        {local, remote, "probe_workspace_url", false},
        {local, remote, "plugin:app|version", false},
        {remote, local, "probe_workspace_url", false},
        {remote, local, "plugin:app|version", false},
        {local, "", "probe_workspace_url", false},
        {remote, remote, "probe_workspace_url", false},
    };
    const auto policy = config::build_access_policy();
    for (const auto& c : cases) {
        const CommandRequest request{c.command,
                                     nlohmann::json::object(),
                                     c.view,
                                     "main",
                                     Responder([](bool, std::string) {}),
                                     c.document};
        const auto refusal = check_request_access(policy, request);
        EXPECT_EQ(!refusal.has_value(), c.allowed)
            << c.view << " | " << c.document << " | " << c.command;
        if (refusal) {
            // The text is the same whichever of the two addresses caused the refusal; it names
            // only the command.
            EXPECT_EQ(*refusal, "Command " + c.command + " not allowed by ACL");
        }
    }
}

TEST(BridgeReply, WrapsValueOrError) {
    // The value is given as JSON text and keeps its key order, so "z" stays before "a". It is
    // still checked: "{oops" turns a success into an error reply instead of reaching the page as
    // broken JSON. Error texts are escaped as JSON strings.
    EXPECT_EQ(bridge_reply(true, R"({"origin":"https://a.example"})"),
              R"({"ok":true,"value":{"origin":"https://a.example"}})");
    EXPECT_EQ(bridge_reply(true, "null"), R"({"ok":true,"value":null})");
    // Keys stay in the order the command wrote them, nested ones too.
    EXPECT_EQ(bridge_reply(true, R"({"z":1,"a":{"y":true,"b":null}})"),
              R"({"ok":true,"value":{"z":1,"a":{"y":true,"b":null}}})");
    EXPECT_EQ(bridge_reply(false, "Command probe_workspace_url not allowed by ACL"),
              R"({"error":"Command probe_workspace_url not allowed by ACL","ok":false})");
    EXPECT_EQ(bridge_reply(false, "quote \" and \\"), R"({"error":"quote \" and \\","ok":false})");
    EXPECT_EQ(bridge_reply(true, "{oops"), R"({"error":"invalid reply payload","ok":false})");
}

TEST(CommandBridgeScript, CarriesTheKeyAsOneStringLiteral) {
    const std::string script = command_bridge_script(std::string(KEY));
    EXPECT_NE(script.find(nlohmann::json(KEY).dump()), std::string::npos);
    EXPECT_NE(script.find("handlers.zelqa;"), std::string::npos);
    EXPECT_EQ(script.find("@KEY@"), std::string::npos);
    EXPECT_EQ(script.find("@HANDLER@"), std::string::npos);

    // A quote or backslash in the key must be escaped, or it would end the string literal early
    // and change the script around it.
    const std::string hostile = command_bridge_script("a\"b\\c");
    EXPECT_NE(hostile.find(R"("a\"b\\c")"), std::string::npos);
}

TEST(FillTemplate, ReplacesEveryMarkerOnce) {
    // Filling is a single pass: the "@A@" put in for "@B@" is not replaced again. A key that
    // happened to contain a marker would therefore stay as it is.
    EXPECT_EQ(base::fill_template("@A@-@B@-@A@", {{"@A@", "x"}, {"@B@", "@A@"}}), "x-@A@-x");
    EXPECT_EQ(base::fill_template("no markers", {{"@A@", "x"}}), "no markers");
    EXPECT_EQ(base::fill_template("", {{"@A@", "x"}}), "");
    // An empty marker would match at every position, so it is skipped. An empty replacement is
    // allowed and simply removes its marker.
    EXPECT_EQ(base::fill_template("@A@", {{"", "never"}, {"@A@", ""}}), "");
}

} // namespace
} // namespace zelqa::shell
