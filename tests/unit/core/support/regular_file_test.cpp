// Reading a local file that may be anything but the small regular file it should be.
#include "core/support/regular_file.hpp"
#include "tests/support/hostile_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace parvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own directory, named by process id and test name, which is emptied
        // before the test and removed after it, so tests and runs share no files.
        dir_ = fs::temp_directory_path() / ("parvel-file-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps bytes such as \0 and \xFF exactly as written.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    fs::path dir_;
};

TEST_F(RegularFile, ReadsWholeFilesUpToTheCap) {
    const fs::path file = dir_ / "f";
    const std::string texts[] = {"", "x", std::string(1000, 'a'), std::string("\0\xFF\n", 3)};
    for (const auto& text : texts) {
        write(file, text);
        // Empty, binary and exactly 1000-byte contents are read whole, so the cap of 1000 is
        // inclusive.
        EXPECT_EQ(read_regular_file(file, 1000), text);
    }
    write(file, std::string(1001, 'a'));
    EXPECT_EQ(read_regular_file(file, 1000), std::nullopt) << "one byte over the cap";
    EXPECT_EQ(read_regular_file(dir_ / "missing", 1000), std::nullopt);
    // A link to a regular file is read like the file.
    write(file, "linked");
    fs::create_symlink(file, dir_ / "link");
    EXPECT_EQ(read_regular_file(dir_ / "link", 1000), "linked");
}

class HostileRegularFile : public RegularFile, public ::testing::WithParamInterface<test::HostileFileCase> {};

TEST_P(HostileRegularFile, IsRefusedAtOnceAndTheNextReadWorks) {
    const fs::path file = dir_ / "f";
    test::make_hostile_file(file, GetParam().kind);
    const auto start = std::chrono::steady_clock::now();
    // The hostile file must give nullopt, and the whole read must take under a second.
    EXPECT_EQ(test::within(3s, file, [&] { return read_regular_file(file, 1 << 20); }), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Once a plain file replaces the hostile one at the same path, the next read must succeed.
    fs::remove_all(file);
    write(file, "{}");
    EXPECT_EQ(read_regular_file(file, 1 << 20), "{}");
}

// Each instance is named after its case, so a failure shows which kind of file was involved.
INSTANTIATE_TEST_SUITE_P(Files, HostileRegularFile, ::testing::ValuesIn(test::kHostileFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parvel
