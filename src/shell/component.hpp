#pragma once
// Components of the window shell and the registry that finds them by type.
#include <nlohmann/json.hpp>

#include <concepts>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace zelqa::shell {

class App;

// A service of the window shell registered on the builder. Components initialise during the build,
// in registration order, and are cleaned up when the loop ends.
class Component {
public:
    virtual ~Component() = default;
    // The component's key in the context's componentSettings.
    [[nodiscard]] virtual std::string_view name() const = 0;
    // `settings` is the component's entry of the context's componentSettings, or null.
    virtual std::expected<void, std::string> initialize(App& app,
                                                        const nlohmann::json* settings) = 0;
    // Script injected into every page of every web view, or empty.
    [[nodiscard]] virtual std::string page_script() const { return {}; }
    virtual void cleanup() {}
};

// Components keyed by the type they were registered as, kept in registration order. Filled on one
// thread before the loop starts and only read afterwards.
class ComponentRegistry {
public:
    // A second component of the same type replaces the first and keeps its place in the order.
    template <std::derived_from<Component> T>
    void add(std::unique_ptr<T> component) {
        add(std::type_index(typeid(T)), std::move(component));
    }

    // The component registered as T, or null.
    template <std::derived_from<Component> T>
    [[nodiscard]] T* find() const {
        return static_cast<T*>(find(std::type_index(typeid(T))));
    }

    // Every component, in registration order.
    [[nodiscard]] std::vector<Component*> in_order() const;

private:
    void add(std::type_index type, std::unique_ptr<Component> component);
    [[nodiscard]] Component* find(std::type_index type) const;

    struct Entry {
        std::type_index type;
        std::unique_ptr<Component> component;
    };
    std::vector<Entry> entries_;
};

} // namespace zelqa::shell
