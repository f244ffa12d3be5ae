// Runs a fuzz target once over every saved input (seeds and past findings), so the normal build
// checks them as an ordinary test without clang or libFuzzer.
#include "fuzz/fuzz_target.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            for (const auto& e : fs::recursive_directory_iterator(arg))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            // A lost corpus would otherwise pass as one empty input.
            std::cerr << argv[0] << ": no such corpus folder or input file: " << arg.string() << "\n";
            return 2;
        }
    }
    if (inputs.empty()) {
        std::cerr << "usage: " << argv[0] << " <corpus folder or input file>...\n";
        return 2;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::cout << path.filename().string() << std::endl;  // names the input if the next call dies
        // A buffer of exactly the input's size, as libFuzzer gives: a sanitizer then sees a read
        // one byte past the end.
        const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::cout << inputs.size() << " inputs\n";
    return 0;
}
