#pragma once
// The records the Parvel server sends and the page receives. Each one is read by
// parvel::json::from_json<T> and written by parvel::json::to_json (core/json/record.hpp).
#include "core/json/record.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace parvel::api {

// A linked Discord account.
struct DiscordAccount {
    std::string id;
    std::string name;

    friend bool operator==(const DiscordAccount&, const DiscordAccount&) = default;
    PARVEL_JSON_RECORD(DiscordAccount, (id, name))
};

// The signed-in account.
struct Me {
    std::string channel_id;
    std::string channel_name;
    bool admin = false;
    bool discord_enabled = false;
    std::optional<DiscordAccount> discord;
    std::optional<std::string> bot_invite_url;

    // discordEnabled, discord and botInviteUrl may be left out.
    static constexpr std::size_t json_defaults_from = 3;
    friend bool operator==(const Me&, const Me&) = default;
    PARVEL_JSON_RECORD(Me, (channel_id, channel_name, admin, discord_enabled, discord, bot_invite_url))
};

// One channel of a search result.
struct ChannelHit {
    std::string channel_id;
    std::string channel_name;
    std::optional<std::string> image_url;
    bool verified = false;
    std::uint64_t followers = 0;
    bool live = false;

    friend bool operator==(const ChannelHit&, const ChannelHit&) = default;
    PARVEL_JSON_RECORD(ChannelHit, (channel_id, channel_name, image_url, verified, followers, live))
};

// The live state of one channel.
struct LiveInfo {
    std::string channel_id;
    std::optional<std::string> channel_name;
    bool live = false;
    std::optional<std::string> title;
    std::optional<std::uint64_t> viewers;
    std::optional<std::string> blocked;
    std::optional<std::string> hls;
    std::optional<std::string> llhls;
    std::optional<std::string> thumbnail;

    // An array of eight elements leaves the thumbnail out.
    static constexpr std::size_t json_defaults_from = 8;
    friend bool operator==(const LiveInfo&, const LiveInfo&) = default;
    PARVEL_JSON_RECORD(LiveInfo, (channel_id, channel_name, live, title, viewers, blocked, hls, llhls,
                                  thumbnail))
};

// One channel of the allow list.
struct Member {
    std::string channel_id;
    std::string channel_name;
    std::optional<std::string> image_url;
    std::int64_t added_at = 0;
    std::optional<std::int64_t> last_login_at;
    bool admin = false;

    friend bool operator==(const Member&, const Member&) = default;
    PARVEL_JSON_RECORD(Member, (channel_id, channel_name, image_url, added_at, last_login_at, admin))
};

// The Discord user assigned to a guest channel (the channel id is the key of its map).
struct VoiceLink {
    std::string discord_user_id;
    std::optional<std::string> name;

    friend bool operator==(const VoiceLink&, const VoiceLink&) = default;
    PARVEL_JSON_RECORD(VoiceLink, (discord_user_id, name))
};

// A Discord server (guild) or voice channel.
struct Named {
    std::string id;
    std::string name;

    friend bool operator==(const Named&, const Named&) = default;
    PARVEL_JSON_RECORD(Named, (id, name))
};

// One member of a voice channel.
struct VoiceMember {
    std::string id;
    std::string name;
    std::optional<std::string> avatar;
    bool bot = false;

    friend bool operator==(const VoiceMember&, const VoiceMember&) = default;
    PARVEL_JSON_RECORD(VoiceMember, (id, name, avatar, bot))
};

// Where the signed-in streamer is in Discord voice, tagged by "status".
struct VoiceWhere {
    struct Ok {
        Named guild;
        Named channel;
        std::vector<VoiceMember> members;
        bool bot_in_channel = false;

        friend bool operator==(const Ok&, const Ok&) = default;
        PARVEL_JSON_RECORD_NAMED(Ok, "struct variant VoiceWhere::Ok", (guild, channel, members, bot_in_channel))
    };
    struct NotInVoice {
        friend bool operator==(const NotInVoice&, const NotInVoice&) = default;
        PARVEL_JSON_RECORD_NAMED(NotInVoice, "struct variant VoiceWhere::NotInVoice", ())
    };
    struct BotOffline {
        friend bool operator==(const BotOffline&, const BotOffline&) = default;
        PARVEL_JSON_RECORD_NAMED(BotOffline, "struct variant VoiceWhere::BotOffline", ())
    };
    struct Error {
        std::string message;

        friend bool operator==(const Error&, const Error&) = default;
        PARVEL_JSON_RECORD_NAMED(Error, "struct variant VoiceWhere::Error", (message))
    };

    using Variant = std::variant<Ok, NotInVoice, BotOffline, Error>;
    Variant value;

    static constexpr std::string_view json_tag_key = "status";
    static constexpr std::array<std::string_view, 4> json_tags{"ok", "not-in-voice", "bot-offline", "error"};
    static constexpr std::string_view json_name = "internally tagged enum VoiceWhere";
    friend bool operator==(const VoiceWhere&, const VoiceWhere&) = default;
};

// Reference pixels cut from each side of a 1920 x 1080 picture.
struct Crop {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;

    friend bool operator==(const Crop&, const Crop&) = default;
    PARVEL_JSON_RECORD(Crop, (left, top, right, bottom))
};

// Keyed by channel id; written with the keys in no particular order.
using CropMap = std::unordered_map<std::string, Crop>;
using VoiceLinkMap = std::unordered_map<std::string, VoiceLink>;

}  // namespace parvel::api
