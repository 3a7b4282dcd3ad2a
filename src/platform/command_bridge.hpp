#pragma once
// Page-to-native commands: what a request carries and how it is answered.
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelqa::platform {

// The rejection a request gets when every copy of its responder is gone without an answer.
inline constexpr std::string_view DROPPED_REQUEST_TEXT = "the request ended without an answer";

// Answers one request exactly once; later answers are ignored. Safe to call from any thread. A request
// whose last copy is dropped unanswered is rejected with DROPPED_REQUEST_TEXT.
class Responder {
public:
    using Sink = std::function<void(bool ok, std::string payload_json_or_error)>;
    explicit Responder(Sink sink);
    void resolve(const nlohmann::json& value) const;
    // Resolves with JSON text made elsewhere, kept as it is (key order included).
    void resolve_json_text(std::string json_text) const;
    void reject(const std::string& error) const;

private:
    void answer(bool ok, std::string payload) const;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

struct CommandRequest {
    std::string command;
    nlohmann::json args;        // always an object
    std::string page_url;       // URL of the page the calling web view shows
    std::string window_label;
    Responder responder;
    std::string document_url;   // address of the document that posted the request, as it started
};

// Name of the WebKit script-message handler the page-side script posts to.
inline constexpr std::string_view COMMAND_MESSAGE_HANDLER = "zelqa";

// The script each page gets: `window.__ZELQA_IPC__.invoke(command, args)` returning a promise.
// It posts {key, command, args, url} to the "zelqa" message handler (with reply); `url` is the
// posting document's address as it was when the document started. The reply it expects is the
// text of `bridge_reply`.
[[nodiscard]] std::string command_bridge_script(const std::string& invoke_key);

// A message as the page-side script posts it, after the key check.
struct BridgeMessage {
    std::string command;
    nlohmann::json args;        // always an object
    std::string document_url;   // the posting document's address; empty when the message had none
};

enum class BridgeFault {
    Drop,     // wrong key: no reply at all
    Refuse,   // answer with `text` as the rejection
};

struct BridgeRejection {
    BridgeFault fault;
    std::string text;
};

// Reads the JSON text of a posted message and checks its key against the process's.
[[nodiscard]] std::expected<BridgeMessage, BridgeRejection> decode_bridge_message(std::string_view json_text,
                                                                                  std::string_view invoke_key);

// The JSON text the page-side script unpacks: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// `payload_json_or_error` is what a Responder's sink receives; the value keeps its key order.
[[nodiscard]] std::string bridge_reply(bool ok, const std::string& payload_json_or_error);

// Decodes the string argument `key` of a request, or gives the shell's "invalid args" text.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const CommandRequest& request,
                                                                std::string_view key);

// The shell's rejection for a command whose managed state of type `state_name` is not registered.
[[nodiscard]] std::string missing_state_text(const CommandRequest& request, std::string_view state_name);

} // namespace zelqa::platform
