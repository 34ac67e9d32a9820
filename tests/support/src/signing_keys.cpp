/*
 * Builds a set of GnuPG signing keys under a temporary folder by running gpg and gpgconf through
 * the shell. The constructor generates the keys, exports public ones to files and then replaces
 * one export with a revoked copy; Sign later signs with the keys in the same home. Paths and user
 * names go through Quote, and a command that fails in Run becomes an exception. The first call of
 * Get pays for all key generation, and the destructor stops the agent before it deletes the
 * folder.
 */
#include "qtl/testing/signing_keys.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtl::testing {

namespace {

// Wraps the text in single quotes for the shell; a quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void Run(const std::string& command) {
    // The parentheses make a subshell, so the error output of the whole command is dropped even
    // when it has a redirection of its own.
    if (std::system(("(" + command + ") 2>/dev/null").c_str()) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run: " + command);
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    ::pclose(pipe);
    return text;
}

std::string Fingerprint(const std::filesystem::path& home, const std::string& who) {
    std::istringstream lines(Output("gpg --homedir " + Quote(home.string()) +
                                    " --batch --with-colons --fingerprint " + Quote(who) +
                                    " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fpr:", 0) == 0) {
            // "fpr:::::::::FINGERPRINT:"
            const std::size_t end = line.size() - 1;
            // For "fpr:::::::::AB12:" end is 16, the last colon, and the search back from 15 finds
            // the colon at 11, so the four characters from 12 on are returned.
            const std::size_t start = line.rfind(':', end - 1);
            return line.substr(start + 1, end - start - 1);
        }
    }
    throw std::runtime_error("no fingerprint for " + who);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtl-trust-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so the pattern must be
    // writable and is the real path only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // With an error code given, a failed removal is reported there and not thrown, which a
    // destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

const TestKeys& TestKeys::Get() {
    // If the constructor throws, the static stays unset and the next call tries again.
    static const TestKeys keys;
    return keys;
}

TestKeys::TestKeys() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtl-keys-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::filesystem::path base = pattern;
    base_ = base;
    home = base / "gnupg";
    std::filesystem::create_directory(home);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all);
    const std::string gpg = "gpg --homedir " + Quote(home.string()) +
                            " --batch --pinentry-mode loopback --passphrase ''";
    const auto make = [&](const std::string& uid, const std::string& extra) {
        Run(gpg + extra + " --quick-gen-key " + Quote(uid) + " ed25519 sign 1y");
    };
    make("Site Signer <signer@example.com>", "");
    make("Stranger <stranger@example.com>", "");
    // Made and used in 2020 with a year of life: expired now.
    make("Old Signer <old@example.com>", " --faked-system-time 20200101T000000");
    make("Gone Signer <gone@example.com>", "");
    trustedFingerprint = Fingerprint(home, kTrusted);

    const std::filesystem::path keys = base / "trusted-keys";
    std::filesystem::create_directory(keys);
    for (const char* who : {kTrusted, kExpired, kRevoked}) {
        const std::filesystem::path file = keys / (std::string(who) + ".asc");
        Run(gpg + " --armor --export " + Quote(who) + " > " + Quote(file.string()));
        // The revoked key's path stays valid in this list: its file is overwritten below under the
        // same name.
        trustedKeyFiles.push_back(file);
    }
    // The revoked signer's key as the site holds it: with its revocation,
    // which only a copy of the key gets, so that the tests can still sign.
    const std::filesystem::path revocation =
        home / "openpgp-revocs.d" / (Fingerprint(home, kRevoked) + ".rev");
    std::ifstream in(revocation);
    std::ostringstream cert;
    for (std::string line; std::getline(in, line);) {
        // gpg puts a colon before the armor's opening line so that the certificate is not imported
        // by accident; dropping it turns ":-----BEGIN" into "-----BEGIN".
        cert << (line.rfind(":-----", 0) == 0 ? line.substr(1) : line) << '\n';
    }
    const std::filesystem::path certFile = base / "revocation.asc";
    // The temporary stream closes at the end of this statement, so the certificate is written out
    // before gpg reads it.
    std::ofstream(certFile) << cert.str();
    const std::filesystem::path copy = base / "revoking";
    std::filesystem::create_directory(copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const std::string revoking = "gpg --homedir " + Quote(copy.string()) + " --batch";
    const std::filesystem::path revokedKey = keys / (std::string(kRevoked) + ".asc");
    Run(revoking + " --import " + Quote(revokedKey.string()) + " " + Quote(certFile.string()));
    Run(revoking + " --armor --export " + Quote(kRevoked) + " > " + Quote(revokedKey.string()));
    Run("gpgconf --homedir " + Quote(copy.string()) + " --kill all");
}

TestKeys::~TestKeys() {
    // The agent that signing started ends with its home.
    std::system(("gpgconf --homedir " + Quote(home.string()) + " --kill all 2>/dev/null").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

void TestKeys::Sign(const std::string& who, const std::filesystem::path& file,
                    const std::filesystem::path& out, bool armor, bool signedMessage) const {
    std::string command = "gpg --homedir " + Quote(home.string()) +
                          " --batch --yes --pinentry-mode loopback --passphrase ''";
    if (who == kExpired) {
        // The expired key was made in January 2020 for one year, so June 2020 lies inside its life
        // and gpg agrees to sign.
        command += " --faked-system-time 20200601T000000";
    }
    command += armor ? " --armor" : "";
    command += signedMessage ? " --sign" : " --detach-sign";
    command += " -u " + Quote(who) + " -o " + Quote(out.string()) + " " + Quote(file.string());
    Run(command);
}

}  // namespace qtl::testing
