#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

// A counted WebKit type through copies, moves and a reference its consumer takes: a reference taken
// or given back wrongly shows under the address and leak sanitizers as a use after free or a leak.
TEST(Owners, WebKitScriptReferencesAreTakenAndGivenBackOnce) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    RefPtr<WebKitUserScript> script(
        webkit_user_script_new("document.title = 'x';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    ASSERT_TRUE(script);

    RefPtr<WebKitUserScript> copy = script;
    EXPECT_EQ(copy.get(), script.get());
    script = {};
    RefPtr<WebKitUserScript> moved = std::move(copy);
    EXPECT_FALSE(copy);
    auto borrowed = RefPtr<WebKitUserScript>::ref(moved.get());
    moved = {};
    webkit_user_content_manager_add_script(content.get(), borrowed.get());
    borrowed = {};
    webkit_user_content_manager_remove_all_scripts(content.get());
}

} // namespace
} // namespace zelqa::shell
