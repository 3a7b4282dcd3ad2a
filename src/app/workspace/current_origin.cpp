#include "app/workspace/current_origin.hpp"

#include "app/shell_state.hpp"
#include "app/workspace/origin.hpp"

namespace zelqa::app {

base::Url current_origin(const ShellState* state) {
    // Before the setup step registers the state there is no shared value yet.
    if (!state) return default_origin();
    return state->origin.get();
}

base::Url current_origin(const AppServices& services) {
    return current_origin(services.state().get());
}

} // namespace zelqa::app
