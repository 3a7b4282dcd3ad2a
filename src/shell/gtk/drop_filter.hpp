#pragma once
// What another program drops on a web view, filtered before the view reads it.
#include <webkit2/webkit2.h>

namespace zelqa::shell {

// From now on the view's own handlers of dropped data hear it only after droppable_data: an address
// the view would follow without asking the navigation policy (`javascript:` and the like) is taken
// out. Call once, before anything else handles the view's "drag-data-received".
void filter_drops(WebKitWebView* view);

} // namespace zelqa::shell
