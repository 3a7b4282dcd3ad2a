#pragma once
// The command bridge's page side.
#include <string>
#include <string_view>

namespace zelqa::shell {

// Name of the WebKit script-message handler the page-side script posts to.
inline constexpr std::string_view COMMAND_MESSAGE_HANDLER = "zelqa";

// The script each page gets: `window.__ZELQA_IPC__.invoke(command, args)` returning a promise.
// It posts {key, command, args, url} to the message handler named above (with reply); `url` is the
// posting document's address as it was when the document started. The reply it expects is the
// text of `bridge_reply`.
[[nodiscard]] std::string command_bridge_script(const std::string& invoke_key);

} // namespace zelqa::shell
