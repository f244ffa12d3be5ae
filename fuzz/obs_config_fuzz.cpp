// OBS's two configuration files as any text: config.json and global.ini.
#include "core/obs/discovery.hpp"
#include "fuzz/fuzz_target.hpp"

using namespace parvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    // The same bytes go to both readers; a reader that rejects the text is skipped, and any
    // password it does read must hold at least one character.
    for (const auto& config : {obs::read_obs_websocket_json(text, "config.json"), obs::read_obs_global_ini(text, "global.ini")}) {
        if (!config) continue;
        fuzz::require(!config->password || !config->password->empty(), "a password is never empty");
    }
    return 0;
}
