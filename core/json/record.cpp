/*
 * Implements the non-template parts of the JSON record codecs: the snake_case to camelCase key
 * conversion, the one-line text of every read failure, the integer range checks that every
 * integral Codec shares, the per-record key tables, and the readers of booleans, strings and
 * doubles. The header's templates call the detail functions here, so every record and value type
 * reports its failures in the same wording.
 */
#include "core/json/record.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace parvel::json {

std::string camel_case(std::string_view snake) {
    std::string out;
    out.reserve(snake.size());
    bool upper_next = false;
    for (char c : snake) {
        if (c == '_') {
            // An underscore upper-cases the next letter only once something has been written, so
            // "_bot_in" becomes "botIn". Doubled underscores act as one ("a__b" gives "aB"), and a
            // trailing underscore is dropped.
            upper_next = !out.empty();
            continue;
        }
        // Only ASCII lowercase letters change; a digit after an underscore stays as it is ("x_1"
        // gives "x1").
        if (upper_next && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        upper_next = false;
        out.push_back(c);
    }
    return out;
}

namespace detail {
namespace {

// A text as it would stand in JSON, without the quotes: control characters escaped, so a
// message stays on one line.
std::string escaped(std::string_view s) {
    // Serialising a string yields it in quotes, with JSON escapes; the first and last characters,
    // the quotes, are cut off.
    std::string quoted = boost::json::serialize(boost::json::string_view(s.data(), s.size()));
    return quoted.substr(1, quoted.size() - 2);
}

std::string double_text(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    // If to_chars fails, the text is empty. A double written with no point or exponent gets ".0",
    // so 3.0 reads "3.0" and does not look like an integer.
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // n: inf, nan
    return s;
}

std::string found_kind(const value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return v.get_bool() ? "boolean `true`" : "boolean `false`";
        case boost::json::kind::int64: return "integer `" + std::to_string(v.get_int64()) + "`";
        case boost::json::kind::uint64: return "integer `" + std::to_string(v.get_uint64()) + "`";
        case boost::json::kind::double_: return "floating point `" + double_text(v.get_double()) + "`";
        case boost::json::kind::string: return "string \"" + escaped(v.get_string()) + "\"";
        case boost::json::kind::array: return "sequence";
        case boost::json::kind::object: return "map";
    }
    return "value";
}

}  // namespace

std::string invalid_type(const value& found, std::string_view expected) {
    return "invalid type: " + found_kind(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const value& found, std::string_view expected) {
    return "invalid value: " + found_kind(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
    return "missing field `" + escaped(key) + "`";
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
    std::string s = "unknown variant `" + escaped(found) + "`, expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i) s += ", ";
        s += "`" + std::string(expected[i]) + "`";
    }
    return s;
}

std::string with_elements(std::string_view name, std::size_t count) {
    std::string s(name);
    // An empty name leaves only the count, as the tagged-variant reader uses for an alternative's
    // fields: ("", 1) gives "1 element".
    if (!s.empty()) s += " with ";
    s += std::to_string(count);
    s += count == 1 ? " element" : " elements";
    return s;
}

std::string_view integer_name(bool is_signed, std::size_t bits) {
    switch (bits) {
        case 8: return is_signed ? "a signed 8-bit integer" : "an unsigned 8-bit integer";
        case 16: return is_signed ? "a signed 16-bit integer" : "an unsigned 16-bit integer";
        case 32: return is_signed ? "a signed 32-bit integer" : "an unsigned 32-bit integer";
        // Any width other than 8, 16 or 32 is named as 64-bit.
        default: return is_signed ? "a signed 64-bit integer" : "an unsigned 64-bit integer";
    }
}

// A number with a fraction or an exponent, or one beyond the 64-bit range, arrives as a double
// and is refused as such: integers are never rounded or truncated.
Result<std::int64_t> read_signed(const value& v, std::int64_t lo, std::int64_t hi,
                                 std::string_view expected) {
    if (const auto* i = v.if_int64()) {
        if (*i < lo || *i > hi) return fail(invalid_value(v, expected));
        return *i;
    }
    if (const auto* u = v.if_uint64()) {
        // Boost.JSON keeps a uint64 only for numbers above the int64 maximum, so with hi =
        // INT64_MAX a value such as 9223372036854775808 is refused as an invalid value, not as an
        // invalid type.
        if (*u > static_cast<std::uint64_t>(hi)) return fail(invalid_value(v, expected));
        return static_cast<std::int64_t>(*u);
    }
    return fail(invalid_type(v, expected));
}

Result<std::uint64_t> read_unsigned(const value& v, std::uint64_t hi, std::string_view expected) {
    if (const auto* i = v.if_int64()) {
        // The sign is tested before the cast, so a negative int64 never turns into a huge unsigned
        // number: -1 fails as an invalid value.
        if (*i < 0 || static_cast<std::uint64_t>(*i) > hi) return fail(invalid_value(v, expected));
        return static_cast<std::uint64_t>(*i);
    }
    if (const auto* u = v.if_uint64()) {
        if (*u > hi) return fail(invalid_value(v, expected));
        return *u;
    }
    return fail(invalid_type(v, expected));
}

// The pointers point into o and hold only while o is unchanged. Keys compare as string views, byte
// by byte.
std::vector<const boost::json::key_value_pair*> sorted_members(const boost::json::object& o) {
    std::vector<const boost::json::key_value_pair*> out;
    out.reserve(o.size());
    for (const auto& kv : o) out.push_back(&kv);
    std::sort(out.begin(), out.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    return out;
}

// visit_order sorts field indices by camelCase key: fields name and age_years give keys name and
// ageYears, and visit order [1, 0]. may_be_absent is indexed like names.
RecordKeys make_record_keys(std::vector<std::string_view> names, std::vector<bool> may_be_absent) {
    RecordKeys k;
    for (auto n : names) k.keys.push_back(camel_case(n));
    k.may_be_absent = std::move(may_be_absent);
    for (std::size_t i = 0; i < k.keys.size(); ++i) k.visit_order.push_back(i);
    std::sort(k.visit_order.begin(), k.visit_order.end(),
              [&](std::size_t a, std::size_t b) { return k.keys[a] < k.keys[b]; });
    return k;
}

}  // namespace detail

Result<bool> Codec<bool>::read(const value& v) {
    if (const auto* b = v.if_bool()) return *b;
    return fail(detail::invalid_type(v, "a boolean"));
}

Result<std::string> Codec<std::string>::read(const value& v) {
    // in_place_value builds the result's std::string straight from the json::string.
    if (const auto* s = v.if_string()) return Result<std::string>(boost::system::in_place_value, *s);
    return fail(detail::invalid_type(v, "a string"));
}

Result<double> Codec<double>::read(const value& v) {
    if (const auto* d = v.if_double()) {
        // json::parse never gives one, but text read with Boost's own parser (OBS messages, the
        // page's calls) turns 1e400 into infinity, and values built in memory can hold one.
        if (!std::isfinite(*d)) return fail(detail::invalid_value(v, "a finite number"));
        return *d;
    }
    // Integers are also accepted as doubles; above 2^53 the cast may round them.
    if (const auto* i = v.if_int64()) return static_cast<double>(*i);
    if (const auto* u = v.if_uint64()) return static_cast<double>(*u);
    return fail(detail::invalid_type(v, "a number"));
}

}  // namespace parvel::json
