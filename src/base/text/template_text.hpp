#pragma once
// Fills the markers of a script template in one pass, so a value is never searched for markers
// itself.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zelqa::base {

using TemplateValue = std::pair<std::string_view, std::string_view>; // marker, value

// Every occurrence of each marker is replaced by its value; text between markers is copied as is.
[[nodiscard]] std::string fill_template(std::string_view text,
                                        std::initializer_list<TemplateValue> values);

} // namespace zelqa::base
