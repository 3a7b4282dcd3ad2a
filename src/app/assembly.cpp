/*
 * Registers the shell components and handlers on a builder, prepares the application context on a
 * separate thread, then builds the application and enters its event loop. The context thread is
 * joined before the build starts, so the two never overlap. A failed thread creation or build ends
 * the process through base::fatal.
 */
#include "app/assembly.hpp"

#include <pthread.h>

#include <memory>
#include <optional>

#include "app/links/deep_links.hpp"
#include "app/log.hpp"
#include "app/setup.hpp"
#include "app/workspace/page_commands.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "shell/deep_link.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/notifications.hpp"
#include "shell/opener.hpp"
#include "shell/single_instance.hpp"
#include "shell/updater_component.hpp"

namespace zelqa::app {
namespace {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

struct ContextThread {
    std::optional<config::AssetStore> assets;
    std::optional<config::AppContext> result;
};

// Builds the context on a thread with a large stack, joined at once.
config::AppContext build_context_on_thread(config::AssetStore assets) {
    // Lives in this stack frame while the thread uses it through a raw pointer, so the join below
    // must come before any return.
    ContextThread data{std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK_SIZE);
    pthread_t thread;
    // The lambda captures nothing, because pthread_create takes a plain function pointer; its
    // input and result travel through data.
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* d = static_cast<ContextThread*>(p);
            pthread_setname_np(pthread_self(), "zelqa-context");
            d->result = config::app_context_thread_body(std::move(*d->assets));
            return nullptr;
        },
        &data);
    pthread_attr_destroy(&attr);
    // Without a thread there is nothing to join and no result to read, so this must end the
    // process.
    if (rc != 0) base::fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    // The thread fills result as its last step, so after the join the optional holds a value.
    return std::move(*data.result);
}

} // namespace

void run(int argc, char** argv) {
    shell::AppBuilder builder;
    builder.component(std::make_unique<shell::SingleInstance>(on_second_instance, log_line))
        .component(std::make_unique<shell::Opener>())
        .component(std::make_unique<shell::Notifications>())
        .component(std::make_unique<shell::DeepLink>())
        .command_handler(dispatch_command)
        .component(std::make_unique<shell::GlobalShortcut>())
        .component(std::make_unique<shell::UpdaterComponent>())
        .setup(setup_shell);

    auto context = build_context_on_thread(config::AssetStore::compiled_in());
    auto app = builder.build(std::move(context), argc, argv);
    if (!app) base::fatal("error while building Zelqa desktop application: " + app.error());
    (*app)->run();
}

} // namespace zelqa::app
