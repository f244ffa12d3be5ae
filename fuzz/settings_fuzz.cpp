// load_settings on any file content: never fails, and what it reads is saved as text that loads
// back to the same settings.
#include "app/settings.hpp"
#include "fuzz/fuzz_target.hpp"

#include <string>

#include <sys/mman.h>
#include <unistd.h>

using namespace parvel;

namespace {

// An in-memory file with a path, so each input costs no disk write.
struct MemoryFile {
    int fd = ::memfd_create("settings.json", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void put(std::string_view bytes) const {
        fuzz::require(fd >= 0 && ::ftruncate(fd, 0) == 0, "memory file");
        fuzz::require(::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
                      "memory file written");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    file.put(fuzz::as_text(data, size));
    const Settings loaded = load_settings(file.path);
    const std::string text = settings_text(loaded);
    file.put(text);
    fuzz::require(load_settings(file.path) == loaded, "saved settings load back unchanged");
    return 0;
}
