#include "app/workspace/workspace_file.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "app/workspace/origin.hpp"
#include "base/sys/atomic_file.hpp"
#include "base/sys/directories.hpp"
#include "base/sys/file_io.hpp"
#include "base/sys/link_destination.hpp"
#include "base/sys/os_error.hpp"

namespace zelqa::app {
namespace {

using nlohmann::json;

// SAX handler accepting exactly {"origin": "<text>", ...anything else...} or ["<text>"].
// Returning false from any event stops the parser, which then reports failure.
class PersistedWorkspaceReader final : public nlohmann::json_sax<json> {
public:
    std::optional<std::string> origin;

    bool null() override { return on_scalar(); }
    bool boolean(bool) override { return on_scalar(); }
    bool number_integer(number_integer_t) override { return on_scalar(); }
    bool number_unsigned(number_unsigned_t) override { return on_scalar(); }
    bool number_float(number_float_t, const string_t&) override { return on_scalar(); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& value) override {
        if (depth_ != 1) return depth_ > 1;
        if (!take_member()) return false;
        if (member_ == Member::ORIGIN || root_ == Root::ARRAY) origin = std::move(value);
        return true;
    }

    bool start_object(std::size_t) override { return start_container(Root::OBJECT); }
    bool start_array(std::size_t) override { return start_container(Root::ARRAY); }

    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        if (name != "origin") {
            member_ = Member::OTHER;
            return true;
        }
        if (seen_origin_key_) return false; // a repeated key, even with an equal value
        seen_origin_key_ = true;
        member_ = Member::ORIGIN;
        return true;
    }

    bool end_object() override { return end_container(); }
    bool end_array() override { return end_container(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Root : std::uint8_t { NONE, OBJECT, ARRAY };
    enum class Member : std::uint8_t { OTHER, ORIGIN };

    // A non-string value: fine inside a skipped member, refused as the origin or as the root.
    bool on_scalar() {
        if (depth_ != 1) return depth_ > 1;
        return take_member() && member_ == Member::OTHER && root_ == Root::OBJECT;
    }

    bool start_container(Root kind) {
        if (depth_ == 0) {
            root_ = kind;
        } else if (depth_ == 1 &&
                   !(take_member() && member_ == Member::OTHER && root_ == Root::OBJECT)) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool end_container() {
        --depth_;
        if (depth_ != 0) return true;
        return origin.has_value();
    }

    // Bookkeeping for a value directly inside the root: an array holds at most one element.
    bool take_member() {
        if (root_ == Root::ARRAY) return ++array_elements_ == 1;
        return true;
    }

    Root root_ = Root::NONE;
    Member member_ = Member::OTHER;
    int depth_ = 0;
    int array_elements_ = 0;
    bool seen_origin_key_ = false;
};

} // namespace

std::optional<std::filesystem::path> workspace_config_path(
    const std::filesystem::path& config_dir) {
    if (config_dir.empty()) return std::nullopt;
    return config_dir / WORKSPACE_CONFIG_FILE;
}

std::optional<std::string> parse_persisted_workspace(std::string_view text) {
    // The library would skip a byte-order mark and stop at a NUL byte as if the input ended there;
    // JSON has no raw NUL anywhere, and the file must start with the value itself.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '['))
        return std::nullopt;
    PersistedWorkspaceReader reader;
    // Strict: nothing but white space after the value; comments are syntax errors. The lexer also
    // refuses bytes that are not valid UTF-8, in strings and everywhere else.
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false))
        return std::nullopt;
    return std::move(reader.origin);
}

std::optional<base::Url> load_workspace_origin(const std::filesystem::path& config_dir) {
    const auto path = workspace_config_path(config_dir);
    if (!path) return std::nullopt;
    // Anything but a regular file within the bound counts as unreadable.
    const auto content = base::read_regular_file(*path, WORKSPACE_CONFIG_MAX_BYTES);
    if (!content) return std::nullopt;
    const auto saved = parse_persisted_workspace(*content);
    if (!saved) return std::nullopt;
    auto origin = normalize_workspace_url(*saved);
    if (!origin) return std::nullopt;
    return *std::move(origin);
}

std::expected<std::string, std::string> serialize_persisted_workspace(
    std::string_view origin_text) {
    try {
        return json{{"origin", origin_text}}.dump(2);
    } catch (const json::exception& error) {
        return std::unexpected(error.what());
    }
}

std::expected<void, std::string> save_workspace_origin(const std::filesystem::path& config_dir,
                                                       const base::Url& origin) {
    const auto path = workspace_config_path(config_dir);
    if (!path) return std::unexpected("Unable to resolve app config directory");
    if (auto made = base::make_directories(path->parent_path(), 0777); !made) {
        return std::unexpected("Could not create config directory: " +
                               base::os_error_text(made.error()));
    }
    const auto serialized = serialize_persisted_workspace(origin_text(origin));
    if (!serialized)
        return std::unexpected("Could not serialize workspace config: " + serialized.error());
    const auto failed = [](int error) {
        return std::unexpected("Could not save workspace config: " + base::os_error_text(error));
    };
    // A linked file (dotfiles kept elsewhere) stays linked: its target is what gets replaced, in
    // the target's own folder.
    const auto destination = base::link_destination(*path);
    if (!destination) return failed(destination.error());
    if (auto saved = base::replace_file(*destination, *serialized + "\n",
                                        static_cast<mode_t>(WORKSPACE_CONFIG_MODE));
        !saved) {
        return failed(saved.error().error);
    }
    return {};
}

} // namespace zelqa::app
