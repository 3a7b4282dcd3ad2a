#include "shell/updater_component.hpp"

#include "base/updater/package_file.hpp"

namespace zelqa::shell {

std::expected<void, std::string> UpdaterComponent::initialize(App&,
                                                              const nlohmann::json* settings) {
    // Settings are decoded per run, so a broken configuration shows as "Update Check Unavailable".
    settings_ = settings ? *settings : nlohmann::json();
    return {};
}

void UpdaterComponent::cleanup() { base::abandon_package_download(); }

std::expected<base::Updater, std::string> UpdaterComponent::build(
    std::chrono::milliseconds timeout) const {
    return base::Updater::create(settings_, timeout);
}

} // namespace zelqa::shell
