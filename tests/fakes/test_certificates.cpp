/*
 * Generates a test CA plus server, wrong-host and untrusted key pairs by writing a shell script
 * into a new temporary folder and running it with sh. It then records the resulting paths. A
 * function-local static does this work on the first call to test_certificates, and its destructor
 * removes the folder at process exit. Any failure along the way aborts the process.
 */
#include "tests/fakes/test_certificates.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace parvel::test {
namespace {

namespace fs = std::filesystem;

// P-256 keys: quick to make. Each server certificate lives two days.
constexpr const char* kScript = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Parvel Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
signed() {  # name subject-alt-names
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
signed server "IP:127.0.0.1,DNS:localhost"
signed wrong-host "DNS:wrong-host.invalid"
key untrusted.key
openssl req -x509 -new -key untrusted.key -out untrusted.pem -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
)";

// Makes the certificates on construction and removes them with the process.
struct Owned {
    TestCertificates certs;
    fs::path dir;

    Owned() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer
        // that ends with exactly those six characters.
        std::string pattern = (fs::temp_directory_path() / "parvel-certs-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("test certificates: mkdtemp");
            std::abort();
        }
        dir = pattern;
        const fs::path script = dir / "make.sh";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before sh reads the file.
        std::ofstream(script) << kScript;
        // The folder is passed as the script's $1, and the script changes into it, so every key,
        // request and certificate lands there.
        const std::string command = "sh '" + script.string() + "' '" + dir.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "test certificates: the openssl command failed\n");
            std::abort();
        }
        certs.ca_file = dir / "ca.pem";
        certs.server = {dir / "server.pem", dir / "server.key"};
        certs.wrong_host = {dir / "wrong-host.pem", dir / "wrong-host.key"};
        certs.untrusted = {dir / "untrusted.pem", dir / "untrusted.key"};
    }
    Owned(const Owned&) = delete;
    ~Owned() {
        std::error_code ignored;
        // Errors go into the error_code rather than an exception, because this runs during static
        // destruction, where a throw from a destructor would terminate the process.
        fs::remove_all(dir, ignored);
    }
};

}  // namespace

const TestCertificates& test_certificates() {
    // Initialised once, on the first call, even when several threads make that call at the same
    // time.
    static const Owned owned;
    return owned.certs;
}

}  // namespace parvel::test
