#include "app/credentials.hpp"

#include "core/async/handoff.hpp"
#include "core/texts.hpp"

namespace parvel {
namespace {

CmdError failed(const char* text, const std::string& detail) { return error(text + detail); }

async::Task<PlatformError> opened(SecretStore& store) {
    std::function<void(SecretStore::Done)> start = [&store](SecretStore::Done done) { store.open(std::move(done)); };
    co_return co_await async::handoff<PlatformError>(std::move(start));
}

// The entry's name is copied before the task starts: a task runs only when awaited.
async::Task<CmdResult<std::optional<std::string>>> read_entry(SecretStore& store, std::string name) {
    if (auto e = co_await opened(store)) co_return failed(texts::kSecretOpenFailed, *e);
    std::function<void(SecretStore::ReadDone)> start = [&store, &name](SecretStore::ReadDone done) {
        store.read(name, std::move(done));
    };
    auto r = co_await async::handoff<SecretStore::ReadResult>(std::move(start));
    if (r.error) co_return failed(texts::kSecretReadFailed, *r.error);
    co_return std::move(r.value);
}

// A save or a delete: the store opened, then `start`, its failure told with `text`.
async::Task<CmdResult<void>> change_entry(SecretStore& store, const char* text,
                                          std::function<void(SecretStore::Done)> start) {
    if (auto e = co_await opened(store)) co_return failed(texts::kSecretOpenFailed, *e);
    if (auto e = co_await async::handoff<PlatformError>(std::move(start))) co_return failed(text, *e);
    co_return CmdResult<void>{};
}

}  // namespace

async::Task<CmdResult<std::optional<std::string>>> read_secret(SecretStore& store, std::string_view key) {
    return read_entry(store, std::string(key));
}

// The name and value are copied into the step before the task starts: a task runs only when awaited.
async::Task<CmdResult<void>> save_secret(SecretStore& store, std::string_view key, std::string value) {
    return change_entry(store, texts::kSecretSaveFailed,
                        [&store, name = std::string(key), value = std::move(value)](SecretStore::Done done) {
                            store.save(name, value, std::move(done));
                        });
}

async::Task<CmdResult<void>> delete_secret(SecretStore& store, std::string_view key) {
    return change_entry(store, texts::kSecretDeleteFailed, [&store, name = std::string(key)](SecretStore::Done done) {
        store.remove(name, std::move(done));
    });
}

}  // namespace parvel
