/*
 * Assembles the application and runs it. Components, the command dispatcher and the setup step are
 * registered on a builder, the context is built on a helper thread, and both meet in build.
 * Failing to create the thread or to build the application ends in a fatal message. The helper
 * thread is joined before its result is used, so startup stays sequential.
 */
#include "lib.hpp"

#include <pthread.h>

#include <memory>
#include <optional>

#include "context/app_context.hpp"
#include "deep_links.hpp"
#include "page_commands.hpp"
#include "platform/app.hpp"
#include "platform/deep_link.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "platform/single_instance.hpp"
#include "platform/updater_component.hpp"
#include "setup.hpp"

namespace zelqa {
namespace {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// Carries the store into the thread and the context back through the single pointer that a pthread
// body receives; result is empty until the body has filled it.
struct ContextThread {
    std::optional<context::AssetStore> assets;
    std::optional<context::AppContext> result;
};

// Builds the context on a thread with a large stack, joined at once.
context::AppContext build_context_on_thread(context::AssetStore assets) {
    ContextThread data{std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK_SIZE);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* d = static_cast<ContextThread*>(p);
            pthread_setname_np(pthread_self(), "zelqa-context");
            d->result = context::app_context_thread_body(std::move(*d->assets));
            return nullptr;
        },
        &data);
    pthread_attr_destroy(&attr);
    if (rc != 0) platform::fatal("unable to create thread with 8MiB stack");
    // The thread works on data in this stack frame, so it must end before the function returns;
    // after the join, result is filled and can be read without a lock.
    pthread_join(thread, nullptr);
    return std::move(*data.result);
}

} // namespace

void run(int argc, char** argv) {
    platform::AppBuilder builder;
    builder.component(std::make_unique<platform::SingleInstance>(on_second_instance))
        .component(std::make_unique<platform::Opener>())
        .component(std::make_unique<platform::Notifications>())
        .component(std::make_unique<platform::DeepLink>())
        .command_handler(dispatch_command)
        .component(std::make_unique<platform::GlobalShortcut>())
        .component(std::make_unique<platform::UpdaterComponent>())
        .setup(setup_shell);

    auto context = build_context_on_thread(context::AssetStore::compiled_in());
    auto app = builder.build(std::move(context), argc, argv);
    if (!app) platform::fatal("error while building Zelqa desktop application: " + app.error());
    (*app)->run();
}

} // namespace zelqa
