#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/sys/program_image.hpp"
#include "base/updater/minisign.hpp"
#include "base/version/semver.hpp"

namespace zelqa::base {

// The updater's component settings: {"endpoints": [...], "pubkey": "...", "requireSignedVersion":
// true}.
struct UpdaterConfig {
    std::vector<std::string> endpoints; // https addresses of the release manifest, tried in order
    MinisignPublicKey public_key;
    bool require_signed_version = true;
};

[[nodiscard]] std::expected<UpdaterConfig, std::string> parse_updater_config(
    const nlohmann::json& settings);

// The largest package the updater downloads: far above any real release, and a bound on what a
// broken or hostile release host can write beside the program before the signature is checked.
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = std::uint64_t{1} << 30;

// A release announced by the manifest for this platform.
struct Release {
    std::string version; // the manifest's text, as announced
    std::string notes;
    std::string pub_date;
    std::string url;       // the package (the program image itself)
    std::string signature; // the minisign signature file's text
};

// "linux-" followed by the machine architecture this program was built for, e.g. "linux-x86_64".
[[nodiscard]] std::string updater_platform_key();

// Where an installed update goes: the program image as recorded at start (program_image.hpp).
[[nodiscard]] std::expected<FileIdentity, std::string> default_install_target();

struct InstallFailure {
    // The target path no longer names the file recorded there: nothing was installed, and the
    // user's way to the new program is a restart.
    bool target_replaced = false;
    std::string text;
};

class Updater {
public:
    // The timeout bounds the manifest request only; the package download has no total limit.
    [[nodiscard]] static std::expected<Updater, std::string> create(
        const nlohmann::json& settings, std::chrono::milliseconds manifest_timeout);
    Updater(UpdaterConfig config, std::chrono::milliseconds manifest_timeout,
            std::string platform_key = updater_platform_key());

    // A release whose version is above current_version, nothing when there is none, or a failure.
    [[nodiscard]] std::expected<std::optional<Release>, std::string> check(
        const Version& current_version) const;

    // Downloads the package beside target, verifies its signature (and the signed version when
    // required), makes it executable and renames it over target, provided target's path names the
    // recorded file before the download and just before the rename. On failure target is left as
    // it was and no package stays beside it.
    [[nodiscard]] std::expected<void, InstallFailure> download_and_install(
        const Release& release, const FileIdentity& target) const;

    // A package longer than this, or than its declared Content-Length, is not downloaded further.
    void set_max_package_bytes(std::uint64_t bytes) { max_package_bytes_ = bytes; }

private:
    UpdaterConfig config_;
    std::chrono::milliseconds manifest_timeout_;
    std::string platform_key_;
    std::uint64_t max_package_bytes_ = MAX_PACKAGE_BYTES;
};

// Reads a manifest document; exposed for tests and tools.
[[nodiscard]] std::expected<Release, std::string> parse_release_manifest(
    std::string_view json_text, std::string_view platform_key);

} // namespace zelqa::base
