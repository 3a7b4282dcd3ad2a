#include "shell/component.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelqa::shell {
namespace {

// Distinct component types that share a name: the registry must tell them apart by type alone.
template <int N>
class Tagged final : public Component {
public:
    explicit Tagged(std::string tag) : tag_(std::move(tag)) {}
    [[nodiscard]] std::string_view name() const override { return "same"; }
    std::expected<void, std::string> initialize(App&, const nlohmann::json*) override { return {}; }
    [[nodiscard]] std::string page_script() const override { return tag_; }

private:
    std::string tag_;
};
using First = Tagged<1>;
using Second = Tagged<2>;

class Third final : public Component {
public:
    [[nodiscard]] std::string_view name() const override { return "third"; }
    std::expected<void, std::string> initialize(App&, const nlohmann::json*) override { return {}; }
};

std::vector<std::string> tags(const ComponentRegistry& registry) {
    std::vector<std::string> out;
    for (const Component* c : registry.in_order()) out.push_back(c->page_script());
    return out;
}

TEST(ComponentRegistry, FindsEachComponentByTheTypeItWasRegisteredAs) {
    ComponentRegistry registry;
    EXPECT_EQ(registry.find<First>(), nullptr);

    auto first = std::make_unique<First>("first");
    const First* first_ptr = first.get();
    auto second = std::make_unique<Second>("second");
    const Second* second_ptr = second.get();
    registry.add(std::move(first));
    registry.add(std::move(second));

    EXPECT_EQ(registry.find<First>(), first_ptr);
    EXPECT_EQ(registry.find<Second>(), second_ptr);
    EXPECT_EQ(registry.find<Third>(), nullptr);
    EXPECT_EQ(tags(registry), (std::vector<std::string>{"first", "second"}));
}

TEST(ComponentRegistry, ALaterComponentOfTheSameTypeReplacesTheEarlierInItsPlace) {
    ComponentRegistry registry;
    registry.add(std::make_unique<First>("first"));
    registry.add(std::make_unique<Second>("second"));
    registry.add(std::make_unique<Third>());
    auto replacement = std::make_unique<First>("replacement");
    const First* replacement_ptr = replacement.get();
    registry.add(std::move(replacement));

    EXPECT_EQ(registry.find<First>(), replacement_ptr);
    EXPECT_EQ(tags(registry), (std::vector<std::string>{"replacement", "second", ""}));
}

} // namespace
} // namespace zelqa::shell
