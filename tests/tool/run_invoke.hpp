#pragma once
// Runs parvel-invoke as a program: what it prints on stdout and stderr, and its exit status.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace parvel::test {

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Outcome invoke(const std::vector<std::string>& args) {
    const auto err_path = std::filesystem::temp_directory_path() / ("parvel-invoke-err-" + std::to_string(::getpid()));
    std::string cmd = quoted(PARVEL_INVOKE);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>" + quoted(err_path.string());
    Outcome o{{}, {}, -1};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return o;
    std::array<char, 4096> buf;
    while (auto n = std::fread(buf.data(), 1, buf.size(), p)) o.out.append(buf.data(), n);
    const int raw = ::pclose(p);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.err = read_all(err_path);
    std::filesystem::remove(err_path);
    return o;
}

}  // namespace parvel::test
