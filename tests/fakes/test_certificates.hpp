#pragma once
// Certificates for the fake HTTPS servers, made with the openssl command once per test process
// in a private temporary folder (removed at exit).
#include <filesystem>

namespace parvel::test {

struct CertificatePair {
    std::filesystem::path cert;
    std::filesystem::path key;
};

struct TestCertificates {
    std::filesystem::path ca_file;   // the test CA that clients are told to trust
    CertificatePair server;          // signed by the CA for 127.0.0.1 and localhost
    CertificatePair wrong_host;      // signed by the CA, but only for another host name
    CertificatePair untrusted;       // self-signed for 127.0.0.1 and localhost
};

// Aborts the test process when the openssl command fails: nothing can run without them.
const TestCertificates& test_certificates();

}  // namespace parvel::test
