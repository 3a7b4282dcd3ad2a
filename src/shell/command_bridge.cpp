#include "shell/command_bridge.hpp"

#include "base/text/template_text.hpp"

#include <mutex>
#include <utility>

namespace zelqa::shell {

namespace {

// Replies must never throw on text a page sent; bad UTF-8 becomes U+FFFD.
std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compares the whole key whatever the first difference, so timing says nothing about the prefix.
bool same_key(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

// The decoder's words for a value that is not a string.
std::string unexpected_type(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + dump_json(value) + "`";
    case Type::number_float: return "floating point `" + dump_json(value) + "`";
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::string:
    case Type::discarded: break;
    }
    return "unit value";
}

} // namespace

struct Responder::Shared {
    std::mutex mutex;
    bool answered = false;
    Sink sink;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    // The last copy is gone: the page's promise still settles, and the sink lets go of what it
    // holds (the web view's reply and script context).
    ~Shared() {
        if (answered || !sink) return;
        try {
            sink(false, std::string(DROPPED_REQUEST_TEXT));
        } catch (...) {
            // Nothing may leave a destructor; the reply is then lost as it was before.
        }
    }
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
}

void Responder::resolve(const nlohmann::json& value) const { answer(true, dump_json(value)); }

void Responder::resolve_json_text(std::string json_text) const {
    answer(true, std::move(json_text));
}

void Responder::reject(const std::string& error) const { answer(false, error); }

void Responder::answer(bool ok, std::string payload) const {
    Sink sink;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->answered) return;
        shared_->answered = true;
        sink = std::move(shared_->sink);
    }
    // The sink runs outside the lock: it may hop threads or re-enter.
    if (sink) sink(ok, std::move(payload));
}

std::expected<BridgeMessage, BridgeRejection> decode_bridge_message(std::string_view json_text,
                                                                    std::string_view invoke_key) {
    auto message = nlohmann::json::parse(json_text, nullptr, false);
    if (!message.is_object())
        return std::unexpected(BridgeRejection{BridgeFault::Refuse, "invalid page command"});

    auto key = message.find("key");
    if (key == message.end() || key->is_null()) {
        return std::unexpected(
            BridgeRejection{BridgeFault::Refuse, "page command without invoke key"});
    }
    if (!key->is_string() || !same_key(key->get_ref<const std::string&>(), invoke_key)) {
        return std::unexpected(BridgeRejection{BridgeFault::Drop, {}});
    }

    auto command = message.find("command");
    if (command == message.end() || !command->is_string() ||
        command->get_ref<const std::string&>().empty()) {
        return std::unexpected(BridgeRejection{BridgeFault::Refuse, "invalid page command"});
    }

    BridgeMessage out;
    out.command = command->get<std::string>();
    auto args = message.find("args");
    out.args = args != message.end() && args->is_object() ? *args : nlohmann::json::object();
    auto url = message.find("url");
    if (url != message.end() && url->is_string()) out.document_url = url->get<std::string>();
    return out;
}

std::string bridge_reply(bool ok, const std::string& payload_json_or_error) {
    if (ok) {
        // The payload is already JSON text; check it so a broken payload cannot break the envelope.
        // The ordered reader keeps the keys in the order the command wrote them.
        auto value = nlohmann::ordered_json::parse(payload_json_or_error, nullptr, false);
        if (value.is_discarded())
            return dump_json({{"ok", false}, {"error", "invalid reply payload"}});
        nlohmann::ordered_json envelope = {{"ok", true}, {"value", std::move(value)}};
        return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    return dump_json({{"ok", false}, {"error", payload_json_or_error}});
}

std::expected<std::string, std::string> string_arg(const CommandRequest& request,
                                                   std::string_view key) {
    const std::string name(key);
    auto fail = [&](const std::string& message) {
        return std::unexpected("invalid args `" + name + "` for command `" + request.command +
                               "`: " + message);
    };
    const std::string missing = "command " + request.command + " missing required key " + name;
    if (!request.args.is_object()) return fail(missing);
    auto it = request.args.find(name);
    if (it == request.args.end()) return fail(missing);
    if (!it->is_string())
        return fail("invalid type: " + unexpected_type(*it) + ", expected a string");
    return it->get<std::string>();
}

std::string missing_state_text(const CommandRequest& request, std::string_view state_name) {
    return "state `" + std::string(state_name) + "` is not managed for command `" +
           request.command + "`";
}

std::optional<std::string> check_request_access(const config::AccessPolicy& policy,
                                                const CommandRequest& request) {
    // The check itself knows one page: a remote one of the two decides, so both must be local to
    // pass.
    const std::string& page =
        config::is_local_page(request.document_url) ? request.page_url : request.document_url;
    return config::check_access(policy, request.command, page, request.window_label,
                                request.window_label);
}

} // namespace zelqa::shell
