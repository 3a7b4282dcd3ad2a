// Kept apart from origin.cpp so the origin rules build without the application.
#include "origin.hpp"
#include "platform/app.hpp"
#include "shell_state.hpp"

namespace zelqa {

platform::Url current_origin(const ShellState* state) {
    // Before the setup step registers the state there is no shared value yet.
    if (!state) return default_origin();
    return state->origin.get();
}

platform::Url current_origin(const platform::App& app) { return current_origin(app.state<ShellState>().get()); }

} // namespace zelqa
