#pragma once
// Page-to-native commands: what a request carries and how it is answered.
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/access_policy.hpp"
#include "shell/page_scripts/command_bridge_script.hpp"

namespace zelqa::shell {

// The rejection a request gets when every copy of its responder is gone without an answer.
inline constexpr std::string_view DROPPED_REQUEST_TEXT = "the request ended without an answer";

// Answers one request exactly once; later answers are ignored. Safe to call from any thread. A
// request whose last copy is dropped unanswered is rejected with DROPPED_REQUEST_TEXT.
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

class App;

struct CommandRequest {
    std::string command;
    nlohmann::json args;  // always an object
    std::string page_url; // URL of the page the calling web view shows
    std::string window_label;
    Responder responder;
    std::string document_url; // address of the document that posted the request, as it started
    App* app = nullptr;       // the application answering it; set by App::handle_command
};

// A message as the page-side script posts it, after the key check.
struct BridgeMessage {
    std::string command;
    nlohmann::json args;      // always an object
    std::string document_url; // the posting document's address; empty when the message had none
};

enum class BridgeFault {
    Drop,   // wrong key: no reply at all
    Refuse, // answer with `text` as the rejection
};

struct BridgeRejection {
    BridgeFault fault;
    std::string text;
};

// Reads the JSON text of a posted message and checks its key against the process's.
[[nodiscard]] std::expected<BridgeMessage, BridgeRejection> decode_bridge_message(
    std::string_view json_text, std::string_view invoke_key);

// The JSON text the page-side script unpacks: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. `payload_json_or_error` is what a Responder's sink receives; the
// value keeps its key order.
[[nodiscard]] std::string bridge_reply(bool ok, const std::string& payload_json_or_error);

// Decodes the string argument `key` of a request, or gives the shell's "invalid args" text.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const CommandRequest& request,
                                                                 std::string_view key);

// The shell's rejection for a command whose managed state of type `state_name` is not registered.
[[nodiscard]] std::string missing_state_text(const CommandRequest& request,
                                             std::string_view state_name);

// The access check of one request (nothing: it may go ahead; else the refusal text). A request
// counts as coming from a local page only when the view's page and the posting document are both
// local: the two can differ while the view moves from one page to the next.
[[nodiscard]] std::optional<std::string> check_request_access(const config::AccessPolicy& policy,
                                                              const CommandRequest& request);

} // namespace zelqa::shell
