#pragma once
// Routing of links and second launches: every link ends in one router that opens the first
// acceptable link on the current workspace origin.
#include <string>
#include <string_view>
#include <vector>

#include "app/links/link_rules.hpp"
#include "base/url/url.hpp"
#include "shell/app.hpp"

namespace zelqa::app {

// Opens at most one link of the list: reveals the main window, then navigates it to the link's
// target. Until the setup step has made the main window, the list is held for it instead.
void route_deep_links(shell::App& app, std::vector<base::Url> links);
// Called once by the setup step, with the main window and the state in place: routes the links of
// this launch, then every list held so far, in the order they came, and from then on holds nothing.
void route_launch_and_early_links(shell::App& app, std::vector<base::Url> launch_links);

// A later launch of the program, on the single-instance service's thread. `cwd` is not used.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);
// The deep-link component's new-URL event.
void on_deep_link_event(shell::App& app, const std::string& payload);

} // namespace zelqa::app
