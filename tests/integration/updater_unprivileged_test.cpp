// An update for a copy in a folder its user cannot write: a clear failure, and the old executable
// stays byte for byte as it was. Runs as an unprivileged user (its ctest entry sees to that).
#include "tests/unit/core/update/facility.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace parvel::test {
namespace {

TEST(UpdaterUnprivileged, AFolderTheUserCannotWriteFailsClearlyAndKeepsTheOldExecutable) {
    ASSERT_NE(::geteuid(), 0u) << "run through its ctest entry, as an unprivileged user";
    UpdaterRig rig;
    const auto rid = rig.check_rid();
    ASSERT_EQ(::chmod(rig.dir.c_str(), 0555), 0);
    auto a = rig.call("plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, boost::json::value("cannot write in " + rig.dir.string() + ": Permission denied"))
        << boost::json::serialize(a.value);
    EXPECT_EQ(read_file(rig.executable), UpdaterRig::kOldProgram);
    struct stat st{};
    ::stat(rig.executable.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}

}  // namespace
}  // namespace parvel::test
