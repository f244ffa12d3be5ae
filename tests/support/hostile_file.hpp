#pragma once
// Things a local file's path can hold instead of a small regular file, for the readers of
// settings.json and OBS's files. Each reader must refuse them at once, never wait or read on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parvel::test {

enum class HostileFile { Fifo, Directory, Oversized, DeviceLink, FifoLink, DanglingLink };

struct HostileFileCase {
    const char* name;
    HostileFile kind;
};

inline constexpr HostileFileCase kHostileFiles[] = {
    {"fifo", HostileFile::Fifo},
    {"directory", HostileFile::Directory},
    {"oversized_200_mb", HostileFile::Oversized},
    {"link_to_dev_zero", HostileFile::DeviceLink},
    {"link_to_fifo", HostileFile::FifoLink},
    {"dangling_link", HostileFile::DanglingLink},
};

// Puts the hostile thing at `path` (whose folder exists). The oversized file is sparse: it takes
// no disk space, only its size is large.
inline void make_hostile_file(const std::filesystem::path& path, HostileFile kind) {
    namespace fs = std::filesystem;
    fs::remove_all(path);
    switch (kind) {
        case HostileFile::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case HostileFile::Directory: fs::create_directories(path / "inside"); break;
        case HostileFile::Oversized: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);
            ::close(fd);
            break;
        }
        case HostileFile::DeviceLink: fs::create_symlink("/dev/zero", path); break;
        case HostileFile::FifoLink: {
            const fs::path fifo = path.string() + ".fifo";
            fs::remove(fifo);
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            fs::create_symlink(fifo, path);
            break;
        }
        case HostileFile::DanglingLink: fs::create_symlink(path.string() + ".nowhere", path); break;
    }
}

// Runs `read` on a thread of its own and gives its result, failing the test when it takes longer
// than `limit`. A reader stuck on a FIFO is released by opening the FIFO for writing, so a failing
// test still ends.
template <class F>
auto within(std::chrono::milliseconds limit, const std::filesystem::path& path, F read) {
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "reading " << path << " did not end within " << limit.count() << " ms";
        for (const auto& p : {path, std::filesystem::path(path.string() + ".fifo")}) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    return done.get();
}

}  // namespace parvel::test
