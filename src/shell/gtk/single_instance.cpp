#include "shell/single_instance.hpp"

#include <filesystem>

#include "shell/gtk/instance_service.hpp"

namespace zelqa::shell {
namespace {

// Empty when the directory cannot be read (it was removed, for one).
std::string current_dir() {
    std::error_code error;
    auto dir = std::filesystem::current_path(error);
    return error ? "" : dir.string();
}

} // namespace

struct SingleInstance::Impl {
    std::unique_ptr<InstanceService> service;
};

SingleInstance::SingleInstance(SecondInstanceHandler handler, LogLine log)
    : impl_(std::make_unique<Impl>()), handler_(std::move(handler)), log_(std::move(log)) {}

// The service goes first: its thread may be running the handler.
SingleInstance::~SingleInstance() { impl_.reset(); }

std::string SingleInstance::bus_name(std::string_view app_identifier) {
    return std::string(app_identifier) + ".SingleInstance";
}

std::string SingleInstance::object_path(std::string_view name) {
    std::string path = "/";
    for (char c : name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

std::expected<void, std::string> SingleInstance::initialize(App& app, const nlohmann::json*) {
    const std::string name = bus_name(app.context().config.app_identifier);
    impl_->service = InstanceService::connect(
        name, object_path(name),
        [this, &app](auto args, auto cwd) { handler_(app, std::move(args), std::move(cwd)); },
        log_);
    // No session bus: run as a first instance without the service.
    if (!impl_->service) return {};
    auto claim = impl_->service->claim();
    if (!claim) return std::unexpected(claim.error());
    if (*claim == InstanceService::Claim::First) return {};

    // Another process owns the name: this is a second launch.
    if (auto sent = impl_->service->forward(app.args(), current_dir()); !sent) {
        return std::unexpected("failed to forward arguments to the running instance: " +
                               sent.error());
    }
    app.exit_now(0);
}

void SingleInstance::cleanup() {
    if (impl_->service) impl_->service->release();
}

} // namespace zelqa::shell
