#pragma once
// One running instance per user session, on the D-Bus session bus. A second launch hands its
// arguments and working directory to the first and exits with code 0. The first takes the name
// again on a session bus that restarts at the same address.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace zelqa::shell {

using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;
// Writes a diagnostic line for the user.
using LogLine = std::function<void(std::string_view)>;

class SingleInstance final : public Component {
public:
    SingleInstance(SecondInstanceHandler handler, LogLine log);
    ~SingleInstance() override;
    [[nodiscard]] std::string_view name() const override { return "single-instance"; }
    std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) override;
    // Releases the bus name, so that a process started for a restart does not hand over to this
    // one.
    void cleanup() override;

    // "<identifier>.SingleInstance" and its object path.
    [[nodiscard]] static std::string bus_name(std::string_view app_identifier);
    [[nodiscard]] static std::string object_path(std::string_view bus_name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    SecondInstanceHandler handler_;
    LogLine log_;
};

} // namespace zelqa::shell
