#pragma once

// Keys and signatures made by the real minisign tool, for tests of the verifier and the updater.

#include <sodium.h>

#include <string>
#include <string_view>

#include "process.hpp"

namespace zelqa::test {

inline std::string base64(std::string_view text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

enum class SignatureForm { prehashed, legacy };

// An unencrypted key pair "<name>.pub" / "<name>.key" in dir.
class MinisignKeyPair {
public:
    MinisignKeyPair(const std::filesystem::path& dir, const std::string& name)
        : public_key_(dir / (name + ".pub")), secret_key_(dir / (name + ".key")) {
        run_tool({"minisign", "-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()});
    }

    const std::filesystem::path& public_key() const { return public_key_; }
    // The public key as the updater settings carry it: Base64 of the whole file.
    std::string config_text() const { return base64(read_file(public_key_)); }

    // Signs file and returns the signature file's text.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                     SignatureForm form = SignatureForm::prehashed) const {
        auto sig_path = secret_key_.parent_path() / (secret_key_.stem().string() + ".last.minisig");
        std::vector<std::string> argv{"minisign", "-S",           "-s", secret_key_.string(),
                                      "-m",       file.string(),  "-x", sig_path.string(),
                                      "-t",       trusted_comment};
        if (form == SignatureForm::legacy) argv.insert(argv.begin() + 2, "-l");
        run_tool(argv);
        return read_file(sig_path);
    }

private:
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

} // namespace zelqa::test
