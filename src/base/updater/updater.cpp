/*
 * Looks for a newer release at the configured endpoints and replaces the installed program with
 * its package. Settings become a checked UpdaterConfig, check() turns the first usable manifest
 * into a Release, and download_and_install() takes that Release through download, signature check
 * and rename. Both requests start from the same https-only options. A Release carries its
 * signature as text: it is parsed once to accept the manifest and again before the download, so a
 * Release from elsewhere is checked too.
 */
#include "base/updater/updater.hpp"

#include "base/sys/program_image.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/net/http.hpp"
#include "base/sys/os_error.hpp"
#include "base/text/ascii_case.hpp"
#include "base/updater/package_file.hpp"

#ifndef ZELQA_VERSION
#error "ZELQA_VERSION must be set by the build"
#endif

namespace zelqa::base {
namespace {

// 1,048,576 bytes, the size limit handed to the manifest request.
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
// The package download sets limits for connecting and for stalling, while the manifest request
// sets one for its total time.
constexpr std::chrono::seconds DOWNLOAD_CONNECT_TIMEOUT{30};
constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{60};
constexpr std::string_view USER_AGENT = "zelqa-ai/" ZELQA_VERSION;

bool is_https(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    return url.size() > SCHEME.size() && ascii_starts_with_ci(url, SCHEME);
}

HttpOptions base_http_options() {
    HttpOptions options;
    options.user_agent = std::string(USER_AGENT);
    // Both the manifest and the package come over TLS only, redirects included.
    options.protocols = "https";
    options.max_redirects = 10;
    return options;
}

// A request that got no response, for the user.
std::string request_failure_text(const HttpFailure& failure) {
    if (failure.kind == HttpFailureKind::CLIENT)
        return "Could not create an HTTP request: " + failure.text;
    return failure.text;
}

// A missing member and one of another type look the same to the caller, so "notes": null counts as
// no notes.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The target's permissions with execute added wherever read is granted; 0755 for a new file.
mode_t executable_mode(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return 0755;
    // Drops the file type bits and keeps the permissions together with the set-id and sticky bits.
    mode_t mode = st.st_mode & 07777;
    // Shifting a read bit right by two gives the execute bit of the same class: 0040 becomes 0010
    // and 0004 becomes 0001. The owner gets execute in any case, so 0644 becomes 0755, 0640
    // becomes 0750 and 0600 becomes 0700.
    return mode | S_IXUSR | ((mode & (S_IRGRP | S_IROTH)) >> 2);
}

} // namespace

std::expected<UpdaterConfig, std::string> parse_updater_config(const nlohmann::json& settings) {
    if (!settings.is_object()) return std::unexpected("Updater settings are not a JSON object");
    UpdaterConfig config;
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
        return std::unexpected("Updater settings name no endpoint");
    // One bad endpoint rejects the whole configuration instead of being skipped. The order is
    // kept, because check() asks the endpoints in that order.
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return std::unexpected("Updater endpoint is not a string");
        auto url = endpoint.get<std::string>();
        if (!is_https(url)) return std::unexpected("Updater endpoint must use https: " + url);
        config.endpoints.push_back(std::move(url));
    }
    auto pubkey = string_member(settings, "pubkey");
    if (!pubkey) return std::unexpected("Updater settings have no public key");
    auto key = parse_minisign_public_key(*pubkey);
    if (!key) return std::unexpected(key.error());
    config.public_key = *key;
    // When the setting is absent, the default in UpdaterConfig stands. A value of another type,
    // such as the string "true", is an error, so a mistyped setting cannot pass unnoticed.
    if (auto rule = settings.find("requireSignedVersion"); rule != settings.end()) {
        if (!rule->is_boolean())
            return std::unexpected("Updater setting requireSignedVersion is not a boolean");
        config.require_signed_version = rule->get<bool>();
    }
    return config;
}

// The name looked up under "platforms" in the manifest. It follows the architecture the program
// was built for, not the machine: a 32-bit x86 build on a 64-bit system still asks for linux-i686.
std::string updater_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

std::expected<FileIdentity, std::string> default_install_target() {
    return program_image_at_start();
}

std::expected<Release, std::string> parse_release_manifest(std::string_view json_text,
                                                           std::string_view platform_key) {
    // No callback and no exceptions: malformed JSON comes back as a discarded value, which is
    // tested next.
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::unexpected("Release manifest is not a JSON object");
    Release release;
    auto version = string_member(doc, "version");
    if (!version) return std::unexpected("Release manifest has no version");
    // check() dereferences the result of parsing this version again without a test, so a version
    // that does not parse must not get past here.
    if (auto parsed = parse_version_tag(*version); !parsed)
        return std::unexpected("Release manifest has an " + parsed.error());
    // The text is stored as announced, not normalised, because check_signed_version() compares it
    // character by character.
    release.version = *version;
    release.notes = string_member(doc, "notes").value_or("");
    release.pub_date = string_member(doc, "pub_date").value_or("");
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        return std::unexpected("Release manifest has no platforms");
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
        return std::unexpected("Release manifest has no package for " + std::string(platform_key));
    auto url = string_member(*entry, "url");
    if (!url || !is_https(*url))
        return std::unexpected("Release manifest has no https package URL");
    auto signature = string_member(*entry, "signature");
    if (!signature) return std::unexpected("Release manifest has no package signature");
    // Only the form is tested and the parsed value is dropped, so a broken signature makes check()
    // go on to the next endpoint instead of failing at install time.
    if (auto parsed = parse_minisign_signature(*signature); !parsed)
        return std::unexpected("Release manifest: " + parsed.error());
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    return release;
}

// An Updater made here has passed all the checks on its settings, so it has at least one https
// endpoint and a parsed key.
std::expected<Updater, std::string> Updater::create(const nlohmann::json& settings,
                                                    std::chrono::milliseconds manifest_timeout) {
    auto config = parse_updater_config(settings);
    if (!config) return std::unexpected(config.error());
    return Updater(std::move(*config), manifest_timeout);
}

Updater::Updater(UpdaterConfig config, std::chrono::milliseconds manifest_timeout,
                 std::string platform_key)
    : config_(std::move(config)),
      manifest_timeout_(manifest_timeout),
      platform_key_(std::move(platform_key)) {}

// The first endpoint with a usable answer decides, even if that answer is that nothing is newer;
// later ones are asked only after a failure. With a 500 from the first and the current version
// from the second, the result is no update and the 500 is not reported. When all fail, the last
// failure is returned.
std::expected<std::optional<Release>, std::string> Updater::check(
    const Version& current_version) const {
    auto options = base_http_options();
    options.total_timeout = manifest_timeout_;
    options.headers.push_back("Accept: application/json");
    std::string failure = "No update endpoint";
    for (const auto& endpoint : config_.endpoints) {
        auto response = http_get_to_string(endpoint, options, MAX_MANIFEST_BYTES);
        if (!response) {
            failure = request_failure_text(response.error());
            continue;
        }
        // "No Content" is how a release server says there is nothing to offer.
        if (response->status == 204) return std::nullopt;
        // 204 lies inside the accepted range, so it has to be handled before this point: its empty
        // body would fail as a manifest.
        if (response->status < 200 || response->status > 299) {
            failure = "Manifest request failed with status: " + std::to_string(response->status);
            continue;
        }
        auto release = parse_release_manifest(response->body, platform_key_);
        if (!release) {
            failure = release.error();
            continue;
        }
        // The manifest parser has already accepted the version.
        if (*parse_version_tag(release->version) <= current_version) return std::nullopt;
        return std::optional<Release>(std::move(*release));
    }
    return std::unexpected(failure);
}

std::expected<void, InstallFailure> Updater::download_and_install(
    const Release& release, const FileIdentity& target) const {
    // The flag in InstallFailure is true only when the target was replaced, which lets the caller
    // tell that case from the others.
    const auto failed = [](std::string text) {
        return std::unexpected(InstallFailure{false, std::move(text)});
    };
    const auto replaced = [&target] {
        return std::unexpected(
            InstallFailure{true, target.path.string() + " was replaced since the program started"});
    };
    // Parsed before any network or disk work, and kept because its trusted comment is needed after
    // the verification.
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) return failed(signature.error());
    if (!is_https(release.url)) return failed("Package URL must use https");
    // An early check that spares a useless download; install() repeats it right before the rename.
    // A check that itself fails also counts as replaced.
    if (auto there = target.still_there(); !there || !*there) return replaced();

    // From here on, each early return destroys `package`, which removes the downloaded file.
    auto package = PackageFile::create(target.path);
    if (!package) {
        const auto dir = target.path.parent_path().empty() ? std::filesystem::path(".")
                                                           : target.path.parent_path();
        return failed("Could not create the update file in " + dir.string() + ": " +
                      os_error_text(package.error()));
    }

    auto options = base_http_options();
    options.connect_timeout = DOWNLOAD_CONNECT_TIMEOUT;
    options.stall_timeout = DOWNLOAD_STALL_TIMEOUT;
    auto download = http_download_to_file(release.url, options, package->fd(), max_package_bytes_);
    if (!download) return failed("Download failed: " + request_failure_text(download.error()));
    // The file may hold the body of an error page by now; returning discards it.
    if (download->status < 200 || download->status > 299)
        return failed("Download request failed with status: " + std::to_string(download->status));
    // Flushed before the signature check, so a disk error is reported as a write failure and not
    // as a bad signature.
    if (auto synced = package->sync(); !synced)
        return failed("Could not write the update file: " + os_error_text(synced.error()));

    // The file stays private and not executable until its signature holds.
    if (auto verified = minisign_verify_file(config_.public_key, *signature, package->path());
        !verified)
        return failed(verified.error());
    // Comes after the verification because only then is the trusted comment known to be authentic.
    // It stops a correctly signed older package from being offered under a newer number: announced
    // 2.0.0 with "version:1.4.0" in the comment fails.
    if (config_.require_signed_version) {
        if (auto named = check_signed_version(signature->trusted_comment, release.version); !named)
            return failed(named.error());
    }

    // The mode is read from the program still in place, so the update keeps its permissions; the
    // rename then swaps the files in one step.
    auto installed = package->install(executable_mode(target.path), target);
    if (installed) return {};
    const std::string reason = os_error_text(installed.error().error);
    switch (installed.error().step) {
    case PackageFile::Step::MODE: return failed("Could not make the update executable: " + reason);
    case PackageFile::Step::TARGET_REPLACED: return replaced();
    case PackageFile::Step::RENAME:
        return failed("Could not replace " + target.path.string() + ": " + reason);
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enumeration.
    case PackageFile::Step::WRITE: break;
    }
    return failed("Could not write the update file: " + reason);
}

} // namespace zelqa::base
