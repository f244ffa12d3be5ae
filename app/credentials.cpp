#include "app/credentials.hpp"

#include "core/texts.hpp"

namespace parvel {
namespace {

CmdError failed(const char* text, const std::string& detail) { return error(text + detail); }

}  // namespace

CmdResult<std::optional<std::string>> read_secret(SecretStore& store, std::string_view key) {
    if (auto e = store.open()) return failed(texts::kSecretOpenFailed, *e);
    auto r = store.read(std::string(key));
    if (r.error) return failed(texts::kSecretReadFailed, *r.error);
    return std::move(r.value);
}

CmdResult<void> save_secret(SecretStore& store, std::string_view key, const std::string& value) {
    if (auto e = store.open()) return failed(texts::kSecretOpenFailed, *e);
    if (auto e = store.save(std::string(key), value)) return failed(texts::kSecretSaveFailed, *e);
    return {};
}

CmdResult<void> delete_secret(SecretStore& store, std::string_view key) {
    if (auto e = store.open()) return failed(texts::kSecretOpenFailed, *e);
    if (auto e = store.remove(std::string(key))) return failed(texts::kSecretDeleteFailed, *e);
    return {};
}

}  // namespace parvel
