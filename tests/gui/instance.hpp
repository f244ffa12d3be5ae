#pragma once
// The program's one-instance socket, seen from a test.
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace parvel::test {

// The name a test run gives its instances (PARVEL_TEST_INSTANCE), unique to this process.
const std::string& test_instance();

sockaddr_un instance_address(socklen_t& len);

// The pid of the process holding the socket, if any. Connecting and closing at once hands
// nothing over.
std::optional<int> instance_pid();

// Whether `pid` has ended (gone, or a zombie nobody reaped yet).
bool process_gone(int pid);

}  // namespace parvel::test
