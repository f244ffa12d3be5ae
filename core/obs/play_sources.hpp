#pragma once
// The program's own browser sources in a scene: those whose URL starts with one of its play-URL
// prefixes, each with the channel it shows and where it stands on the canvas.
#include "core/json/record.hpp"
#include "core/obs/client.hpp"
#include "core/obs/geometry.hpp"
#include "core/obs/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::obs {

// The part of a scene item's transform the program uses (rotation and bounds are not read).
struct ItemTransform {
    std::uint32_t crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;
    double position_x = 0, position_y = 0;
    double source_width = 0, source_height = 0;
    double width = 0, height = 0;
    double scale_x = 0, scale_y = 0;
    std::uint8_t alignment = 0;  // 1 left, 2 right, 4 top, 8 bottom; 0 centre
    PARVEL_JSON_RECORD(ItemTransform, (crop_left, crop_top, crop_right, crop_bottom, position_x, position_y,
                                       source_width, source_height, width, height, scale_x, scale_y, alignment))
};

struct PlaySource {
    CanvasRect rect;
    std::string input_name;
    std::optional<std::string> channel;
    std::int64_t scene_item_id = 0;
    ItemTransform transform;
    double settings_width = 800, settings_height = 600;
    bool enabled = true;
};

// The base URL's "/play?" first, then those of the two fixed origins of the service, no repeats.
std::vector<std::string> play_url_prefixes(std::string_view base_url);

// The "ch" value of the URL's query (form-decoded; the first pair wins); none when the text is
// not an absolute URL or has no such pair.
std::optional<std::string> channel_from_source_url(std::string_view url);

// Where a source shows on the canvas, from its transform and its settings size.
CanvasRect source_rect(const ItemTransform& t, double settings_width, double settings_height);

// GetSceneItemList, then per browser source GetInputSettings, and per own source
// GetSceneItemTransform and GetSceneItemEnabled, each kind in one batch. Hidden sources are
// listed too.
boost::asio::awaitable<ObsResult<std::vector<PlaySource>>> find_play_sources(ObsClient& client, std::string_view scene,
                                                                            const std::vector<std::string>& prefixes);

std::vector<CanvasRect> source_rects(std::vector<PlaySource> sources);
std::vector<PlaySource> sources_of_channel(std::vector<PlaySource> sources, std::string_view channel);
std::optional<PlaySource> first_source_of_channel(std::vector<PlaySource> sources, std::string_view channel);

}  // namespace parvel::obs
