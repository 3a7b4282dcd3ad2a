#pragma once
// The program's one way of showing a desktop notification.
#include <string_view>

namespace zelqa::shell {
class App;
} // namespace zelqa::shell

namespace zelqa::app {

// Shows one notification with a title and a body and nothing else; returns at once from any thread
// and ignores every failure. The notification component is always registered: its absence is fatal.
void notify(const shell::App& app, std::string_view title, std::string_view body);

} // namespace zelqa::app
