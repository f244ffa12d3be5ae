#pragma once
// The real program, signed in from a key in the test keyring, talking to the fake Parvel server.
// A test scripts the server, calls start(), and drives the page through wd_.
#include "app/credentials.hpp"
#include "core/async/runtime.hpp"
#include "platform/secret/libsecret_store.hpp"
#include "tests/fakes/fake_parvel_server.hpp"
#include "tests/gui/program_env.hpp"
#include "tests/gui/webdriver.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace parvel::test {

class SignedInWindow : public ::testing::Test {
protected:
    // Stores the key, then starts the program; `prepare` may write its settings first.
    void start(const std::string& tag, const std::string& key, const std::function<void(ProgramEnv&)>& prepare = {}) {
        ASSERT_TRUE(async::block_on(save_secret(secrets_, kServerKeyEntry, key)).has_value()) << "the test keyring is not open";
        env_ = std::make_unique<ProgramEnv>(tag);
        if (prepare) prepare(*env_);
        env_->env["PARVEL_TEST_SERVER"] = server_.base_url();
        env_->env["PARVEL_TEST_CA_FILE"] = test::FakeParvelServer::ca_file().string();
        wd_ = std::make_unique<WebDriver>(kProgram, env_->env, env_->dir);
    }

    void TearDown() override {
        wd_.reset();
        async::block_on(delete_secret(secrets_, kServerKeyEntry));
    }

    LibsecretStore secrets_;
    test::FakeParvelServer server_;
    std::unique_ptr<ProgramEnv> env_;
    std::unique_ptr<WebDriver> wd_;
};

}  // namespace parvel::test
