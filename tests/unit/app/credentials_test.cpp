/*
 * Tests `read_secret`, `save_secret` and `delete_secret` against an in-memory secret store, each
 * driven to completion with `async::block_on`. The first test covers a missing entry, an overwrite
 * and repeated deletes. The second makes the store fail, either at opening or at one operation,
 * and checks both the error text and that the stored value is untouched.
 */
#include "app/credentials.hpp"
#include "tests/fakes/memory_secret_store.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace parvel {
namespace {

TEST(Credentials, AbsentEntriesReadAsNothingAndDeleteAsSuccess) {
    test::MemorySecretStore store;
    // A missing entry reads as an empty optional rather than as an error.
    EXPECT_EQ(async::block_on(read_secret(store, kObsPasswordEntry)).value(), std::nullopt);
    EXPECT_TRUE(async::block_on(delete_secret(store, kObsPasswordEntry)).has_value());

    ASSERT_TRUE(async::block_on(save_secret(store, kServerKeyEntry, "첫 번째")).has_value());
    // Saving again replaces the value, and Korean text with an emoji comes back byte for byte.
    ASSERT_TRUE(async::block_on(save_secret(store, kServerKeyEntry, "두 번째 🔑")).has_value());
    EXPECT_EQ(async::block_on(read_secret(store, kServerKeyEntry)).value(), "두 번째 🔑");
    EXPECT_TRUE(async::block_on(delete_secret(store, kServerKeyEntry)).has_value());
    // Deleting an entry that is already gone still succeeds.
    EXPECT_TRUE(async::block_on(delete_secret(store, kServerKeyEntry)).has_value());
    EXPECT_EQ(async::block_on(read_secret(store, kServerKeyEntry)).value(), std::nullopt);
}

TEST(Credentials, EachFailureHasItsTextAndTheStoresOwnDetail) {
    using Op = std::function<CmdError(SecretStore&)>;
    // Calling `.error()` assumes the helper failed; every case below breaks the store first.
    const Op read = [](SecretStore& s) { return async::block_on(read_secret(s, kServerKeyEntry)).error(); };
    const Op save = [](SecretStore& s) { return async::block_on(save_secret(s, kServerKeyEntry, "v")).error(); };
    const Op remove = [](SecretStore& s) { return async::block_on(delete_secret(s, kServerKeyEntry)).error(); };
    // An opening failure gives this same text for read, save and delete alike, with the store's
    // own detail after the colon.
    const std::string open_text = "키 모음을 열지 못했어요: no bus";
    struct Case {
        std::function<void(test::MemorySecretStore&)> break_it;
        Op op;
        std::string message;
    };
    const Case cases[] = {
        {[](auto& s) { s.fail_open("no bus"); }, read, open_text},
        {[](auto& s) { s.fail_open("no bus"); }, save, open_text},
        {[](auto& s) { s.fail_open("no bus"); }, remove, open_text},
        {[](auto& s) { s.fail_read("locked"); }, read, "키 모음에서 읽지 못했어요: locked"},
        {[](auto& s) { s.fail_save("locked"); }, save, "키 모음에 저장하지 못했어요: locked"},
        {[](auto& s) { s.fail_remove("locked"); }, remove, "키 모음에서 지우지 못했어요: locked"},
    };
    for (const auto& c : cases) {
        // A fresh store per case keeps one case's fault from reaching the next.
        test::MemorySecretStore store;
        store.put(std::string(kServerKeyEntry), "kept");
        c.break_it(store);
        EXPECT_EQ(c.op(store), error(c.message));
        EXPECT_EQ(store.get(std::string(kServerKeyEntry)), "kept");  // a failure changes nothing
    }
}

}  // namespace
}  // namespace parvel
