#pragma once
// The web context shared by every web view: persistent data store, the local shell scheme,
// downloads.
#include <webkit2/webkit2.h>

namespace zelqa::shell {
class App;

// Created on first use on the GUI thread.
WebKitWebContext* shared_web_context(App& app);

} // namespace zelqa::shell
