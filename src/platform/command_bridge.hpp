#pragma once
// Page-to-native commands: what a request carries and how it is answered.
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelqa::platform {

// Answers one request exactly once; later answers are ignored. Safe to call from any thread.
class Responder {
public:
    using Sink = std::function<void(bool ok, std::string payload_json_or_error)>;
    explicit Responder(Sink sink);
    void resolve(const nlohmann::json& value) const;
    void reject(const std::string& error) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

struct CommandRequest {
    std::string command;
    nlohmann::json args;        // always an object
    std::string page_url;       // URL of the calling page
    std::string window_label;
    Responder responder;
};

// The script each page gets: `window.__ZELQA_IPC__.invoke(command, args)` returning a promise.
[[nodiscard]] std::string command_bridge_script(const std::string& invoke_key);

// Decodes the string argument `key` of a request, or gives the shell's "invalid args" text.
[[nodiscard]] std::expected<std::string, std::string> string_arg(const CommandRequest& request,
                                                                std::string_view key);

} // namespace zelqa::platform
