/*
 * Keeps components in a plain vector searched linearly by type, so registration order is simply
 * the order of the entries.
 */
#include "shell/component.hpp"

namespace zelqa::shell {

void ComponentRegistry::add(std::type_index type, std::unique_ptr<Component> component) {
    for (auto& entry : entries_) {
        if (entry.type == type) {
            // The assignment destroys the earlier component, so pointers that find() or in_order()
            // gave out for it dangle.
            entry.component = std::move(component);
            return;
        }
    }
    entries_.push_back(Entry{type, std::move(component)});
}

Component* ComponentRegistry::find(std::type_index type) const {
    for (const auto& entry : entries_) {
        if (entry.type == type) return entry.component.get();
    }
    return nullptr;
}

std::vector<Component*> ComponentRegistry::in_order() const {
    std::vector<Component*> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.component.get());
    return out;
}

} // namespace zelqa::shell
