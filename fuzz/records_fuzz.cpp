// The record readers on any text a server could send: parse, read every record kind, and what a
// reader accepts must be written as JSON that reads back to the same record.
#include "core/api/records.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "fuzz/fuzz_target.hpp"

#include <boost/mp11/list.hpp>

using namespace parvel;

namespace {

template <class T>
void read_and_round_trip(const boost::json::value& v) {
    auto record = json::from_json<T>(v);
    if (!record) return;
    const std::string written = json::serialize(json::to_json(*record));
    auto reparsed = json::parse(written);
    fuzz::require(reparsed.has_value(), "a written record is JSON");
    auto again = json::from_json<T>(*reparsed);
    fuzz::require(again.has_value(), "a written record reads back");
    fuzz::require(json::serialize(json::to_json(*again)) == written, "a record reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto parsed = json::parse_noting_repeats(text);
    fuzz::require(parsed.has_value() == json::parse(text).has_value(), "both parsers agree");
    if (!parsed) return 0;
    const boost::json::value& v = parsed->value;
    fuzz::require(json::parse(json::serialize(v)).has_value(), "a parsed value is written as JSON");
    read_and_round_trip<api::Me>(v);
    read_and_round_trip<api::ChannelHit>(v);
    read_and_round_trip<std::vector<api::ChannelHit>>(v);
    read_and_round_trip<api::LiveInfo>(v);
    read_and_round_trip<std::vector<api::Member>>(v);
    read_and_round_trip<api::VoiceWhere>(v);
    read_and_round_trip<api::Crop>(v);
    read_and_round_trip<api::CropMap>(v);
    read_and_round_trip<api::VoiceLinkMap>(v);
    return 0;
}
