/*
 * Checks the minisign verification helpers against signatures made by the minisign tool itself.
 * Each case runs a base64 public key, a base64 signature file and the bytes checked through
 * read_public_key, read_signature and verify_file in that order, and the first refusal met must
 * equal the expected text exactly, with no refusal for a valid pair. Alterations cover the
 * download, the key, each signature line and the base64 wrapping.
 */
#include "core/update/minisign.hpp"
#include "tests/unit/core/update/signing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace parvel::update {
namespace {

using namespace parvel::test;

// The lines of a signature file, changed by `edit`, written back as the base64 text a manifest holds.
std::string edited(const std::filesystem::path& sig, const std::function<void(std::vector<std::string>&)>& edit) {
    // Splits on newlines with no trailing empty line; in a minisign signature file these are the
    // untrusted comment, the signature, the trusted comment and the global signature, at indexes 0
    // to 3.
    std::vector<std::string> lines;
    const std::string text = read_file(sig);
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    edit(lines);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return base64(out);
}

std::string flip_byte_in_base64(const std::string& line, std::size_t at) {
    std::string raw = unbase64(line);
    // Decodes a base64 line, flips the lowest bit of the byte at `at` and encodes again, giving
    // valid base64 with one altered byte.
    raw[at] = static_cast<char>(raw[at] ^ 0x01);
    return base64(raw);
}

struct Case {
    const char* name;
    std::string pubkey;     // base64 of a public key file
    std::string signature;  // base64 of a signature file
    std::string download;   // the file checked
    std::optional<std::string> refusal;
};

TEST(Minisign, VerifiesWhatMinisignSignedAndRefusesEveryAlteration) {
    const auto dir = fresh_dir("minisign");
    const std::string content = "an update \x00\x01\x02 of some length" + std::string(200000, 'p');
    const auto file = dir / "update.bin";
    write_file(file, content);
    const auto other_file = dir / "other.bin";
    write_file(other_file, "another file");
    const auto key = test_key();
    const auto foreign = new_key(dir, "foreign");
    const std::string pubkey = base64(read_file(key.public_file));
    // The default prehashed signature and, with the legacy flag, one made over the raw file.
    const auto prehashed = sign(key, file);
    const auto legacy = sign(key, file, true);
    const std::string good = base64(read_file(prehashed));
    std::string flipped = content;
    flipped[100] = static_cast<char>(flipped[100] ^ 0x20);

    const std::string mismatch = "the update's signature does not match the download";
    const std::string unreadable = "the update's signature cannot be read";
    const std::string comment = "the update's global signature does not verify";
    const std::string pub_file = read_file(key.public_file);
    const std::string pub_line = pub_file.substr(pub_file.find('\n') + 1);
    // Drops the key line's newline, decodes it and keeps 41 bytes, one fewer than a minisign
    // public key's 42, then encodes it again.
    const std::string short_key_line = base64(unbase64(pub_line.substr(0, pub_line.size() - 1)).substr(0, 41));
    const Case cases[] = {
        {"prehashed", pubkey, good, content, std::nullopt},
        {"legacy", pubkey, base64(read_file(legacy)), content, std::nullopt},
        {"one byte flipped in the download", pubkey, good, flipped, mismatch},
        {"legacy, one byte flipped", pubkey, base64(read_file(legacy)), flipped, mismatch},
        {"a shorter download", pubkey, good, content.substr(0, content.size() - 1), mismatch},
        {"signed by another key", pubkey, base64(read_file(sign(foreign, file))), content,
         "the update is signed with another key"},
        {"an altered trusted comment", pubkey, edited(prehashed, [](auto& l) { l[2] += "!"; }), content, comment},
        {"an altered global signature", pubkey, edited(prehashed, [](auto& l) { l[3] = flip_byte_in_base64(l[3], 5); }),
         content, comment},
        {"an altered file signature", pubkey, edited(prehashed, [](auto& l) { l[1] = flip_byte_in_base64(l[1], 20); }),
         content, comment},  // the global signature covers it too
        {"the signature of another file", pubkey, base64(read_file(sign(key, other_file))), content, mismatch},
        {"a truncated signature", pubkey, good.substr(0, good.size() - 8), content, unreadable},
        {"a signature missing its last line", pubkey, edited(prehashed, [](auto& l) { l.pop_back(); }), content, unreadable},
        {"text that is not base64", pubkey, "not base64 at all!", content, unreadable},
        {"base64 with white space", pubkey, good.substr(0, 8) + "\n" + good.substr(8), content, unreadable},
        {"an unknown signature kind", pubkey, edited(prehashed, [](auto& l) {
             std::string raw = unbase64(l[1]);
             // The signature's first two bytes name its algorithm; changing the second makes a
             // kind that is neither prehashed nor legacy.
             raw[1] = 'X';
             l[1] = base64(raw);
         }),
         content, unreadable},
        {"a public key of the wrong length", base64("untrusted comment: k\n" + short_key_line + "\n"), good, content,
         "the update key cannot be read"},
        {"a public key that is not base64", "@@@@", good, content, "the update key cannot be read"},
    };
    const auto checked = dir / "checked.bin";
    for (const auto& c : cases) {
        // The checked file is rewritten for each case, so one signature can be tried against
        // different bytes.
        write_file(checked, c.download);
        std::optional<std::string> outcome;
        auto k = read_public_key(c.pubkey);
        auto s = read_signature(c.signature);
        // The first stage to fail supplies the outcome; verify_file gives no refusal when the
        // signature holds.
        if (!k) outcome = k.error();
        else if (!s) outcome = s.error();
        else outcome = verify_file(*k, *s, checked);
        EXPECT_EQ(outcome, c.refusal) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST(Minisign, AMissingFileIsRefused) {
    auto k = read_public_key(base64(read_file(test_key().public_file)));
    const auto dir = fresh_dir("minisign-missing");
    write_file(dir / "f", "x");
    auto s = read_signature(base64(read_file(sign(test_key(), dir / "f"))));
    ASSERT_TRUE(k && s);
    // A path that does not exist gets its own refusal rather than a mismatch.
    EXPECT_EQ(verify_file(*k, *s, dir / "gone"), "the download cannot be read for its signature check");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parvel::update
