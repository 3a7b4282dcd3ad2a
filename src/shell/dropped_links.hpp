#pragma once
// What a drop from another program may carry into the window. A dropped address is a navigation
// like any other, but a `javascript:` address runs in the page without the navigation policy ever
// being asked, so the drop itself is filtered.
#include <optional>
#include <string>
#include <string_view>

namespace zelqa::shell {

// True for a dropped address the window may act on: http and https (the navigation policy decides
// on them), and file (a page takes dropped files as uploads).
[[nodiscard]] bool is_droppable_address(std::string_view address);

// The data of a drop's `target` with only the addresses is_droppable_address keeps, or nothing when
// it stays as it is: a URI list ("text/uri-list": one address a line, '#' starts a comment) keeps
// its droppable lines, a Netscape URL ("_NETSCAPE_URL": the address, then a line of title) becomes
// empty unless its address is droppable. The engine follows no other target's text.
[[nodiscard]] std::optional<std::string> droppable_data(std::string_view target,
                                                        std::string_view data);

} // namespace zelqa::shell
