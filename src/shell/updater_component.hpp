#pragma once
// The updater as a registered component: it keeps the configured settings and builds an updater per
// run.
#include <chrono>
#include <expected>
#include <string>

#include "base/updater/updater.hpp"
#include "shell/app.hpp"

namespace zelqa::shell {

class UpdaterComponent final : public Component {
public:
    [[nodiscard]] std::string_view name() const override { return "updater"; }
    std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) override;
    // The program ends: a package still being downloaded or verified goes, and none is installed.
    void cleanup() override;

    // An updater from the configured endpoint, key and signed-version rule, with the manifest time
    // limit.
    [[nodiscard]] std::expected<base::Updater, std::string> build(
        std::chrono::milliseconds timeout) const;

private:
    nlohmann::json settings_;
};

} // namespace zelqa::shell
