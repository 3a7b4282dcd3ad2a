#include "platform/updater_component.hpp"

namespace zelqa::platform {

std::expected<void, std::string> UpdaterComponent::initialize(App&, const nlohmann::json* settings) {
    // Settings are decoded per run, so a broken configuration shows as "Update Check Unavailable".
    settings_ = settings ? *settings : nlohmann::json();
    return {};
}

std::expected<Updater, std::string> UpdaterComponent::build(std::chrono::milliseconds timeout) const {
    return Updater::create(settings_, timeout);
}

} // namespace zelqa::platform
