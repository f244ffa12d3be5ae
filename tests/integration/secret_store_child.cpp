// Helper of secret_store_test: one read from the credential store, on the D-Bus session bus its
// parent chose, with the limit given as its argument. Prints "RESULT <ms> <ok or the error text>".
#include "app/credentials.hpp"
#include "platform/secret/libsecret_store.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: secret_store_child <limit in ms>\n");
        return 2;
    }
    parvel::LibsecretStore store(std::chrono::milliseconds(std::atoi(argv[1])));
    const auto started = std::chrono::steady_clock::now();
    auto r = parvel::read_secret(store, "test-" + std::to_string(getpid()) + "-x");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("RESULT %lld %s\n", static_cast<long long>(ms.count()), r ? "ok" : r.error().message().c_str());
    return 0;
}
