#pragma once
// Records read from and written to JSON. One mechanism serves every record of the program: a
// record lists its fields once with PARVEL_JSON_RECORD and gets its reader and writer from here.
//
// Reading takes an already parsed value:
// - an object is read by exact camelCase key; unknown keys are skipped; the keys are visited in
//   ascending byte order, so which fault is reported first does not depend on the sender's key
//   order; then the fields that are absent are checked in declaration order: an optional field
//   (or one from `json_defaults_from` on) takes its default, any other fails the read;
// - an array holds the fields in declaration order (fields from `json_defaults_from` on may be
//   left off the end);
// - anything else fails; the first fault ends the read with one line of text.
// Integer fields take JSON integers only, range-checked. Writing emits every key in declaration
// order, an optional without value as null.
#include "core/json/result.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// Placed inside a record's body: its JSON fields in declaration order, and the name that read
// failures give for the record ("struct Me").
#define PARVEL_JSON_RECORD_NAMED(T, name, Fields)       \
    BOOST_DESCRIBE_CLASS(T, (), Fields, (), ())         \
    friend constexpr std::string_view parvel_json_name(const T*) { return name; }
#define PARVEL_JSON_RECORD(T, Fields) PARVEL_JSON_RECORD_NAMED(T, "struct " #T, Fields)

namespace parvel::json {

using boost::json::value;

// The JSON key of a C++ member: snake_case -> camelCase ("bot_in_channel" -> "botInChannel").
std::string camel_case(std::string_view snake);

// A type's reader and writer; specialised below for the value types and for records.
template <class T, class = void>
struct Codec;

template <class T>
Result<T> from_json(const value& v) {
    return Codec<T>::read(v);
}

template <class T>
value to_json(const T& x) {
    return Codec<T>::write(x);
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// A record: a class whose fields are listed with PARVEL_JSON_RECORD.
template <class T>
concept Record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

// A variant tagged inside its object by one key (VoiceWhere by "status"): a struct holding
// `Variant value` and naming `json_tag_key`, `json_tags` (one per alternative, in order) and
// `json_name`; each alternative is a Record.
template <class T>
concept TaggedVariant = requires {
    typename T::Variant;
    T::json_tag_key;
    T::json_tags;
    T::json_name;
};

// The texts of the read failures, shared by every reader.
namespace detail {
std::string invalid_type(const value& found, std::string_view expected);
std::string invalid_value(const value& found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected);
// "struct Me with 6 elements", "struct variant VoiceWhere::Error with 1 element".
std::string with_elements(std::string_view name, std::size_t count);
std::string_view integer_name(bool is_signed, std::size_t bits);

Result<std::int64_t> read_signed(const value& v, std::int64_t lo, std::int64_t hi,
                                 std::string_view expected);
Result<std::uint64_t> read_unsigned(const value& v, std::uint64_t hi, std::string_view expected);
}  // namespace detail

template <>
struct Codec<bool> {
    static Result<bool> read(const value& v);
    static value write(bool b) { return b; }
};

template <>
struct Codec<std::string> {
    static Result<std::string> read(const value& v);
    static value write(const std::string& s) { return value(std::string_view(s)); }
};

// Finite numbers only, either way: a non-finite double is refused when read and written as null.
template <>
struct Codec<double> {
    static Result<double> read(const value& v);
    static value write(double d) { return std::isfinite(d) ? value(d) : value(nullptr); }
};

// An already parsed value, taken as it is.
template <>
struct Codec<value> {
    static Result<value> read(const value& v) { return v; }
    static value write(const value& v) { return v; }
};

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codec<T> {
    static Result<T> read(const value& v) {
        const auto expected = detail::integer_name(std::is_signed_v<T>, sizeof(T) * 8);
        if constexpr (std::is_signed_v<T>) {
            auto r = detail::read_signed(v, std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max(), expected);
            if (!r) return fail(std::move(r.error()));
            return static_cast<T>(*r);
        } else {
            auto r = detail::read_unsigned(v, std::numeric_limits<T>::max(), expected);
            if (!r) return fail(std::move(r.error()));
            return static_cast<T>(*r);
        }
    }
    static value write(T i) {
        if constexpr (std::is_signed_v<T>) return static_cast<std::int64_t>(i);
        else return static_cast<std::uint64_t>(i);
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static Result<std::optional<T>> read(const value& v) {
        if (v.is_null()) return std::optional<T>();
        auto r = Codec<T>::read(v);
        if (!r) return fail(std::move(r.error()));
        return std::optional<T>(std::move(*r));
    }
    static value write(const std::optional<T>& o) {
        return o ? Codec<T>::write(*o) : value(nullptr);
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(const value& v) {
        const auto* a = v.if_array();
        if (!a) return fail(detail::invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(a->size());
        for (const auto& e : *a) {
            auto r = Codec<T>::read(e);
            if (!r) return fail(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    }
    static value write(const std::vector<T>& xs) {
        boost::json::array a;
        a.reserve(xs.size());
        for (const auto& x : xs) a.push_back(Codec<T>::write(x));
        return a;
    }
};

namespace detail {
// An object's members in ascending byte order of their keys.
std::vector<const boost::json::key_value_pair*> sorted_members(const boost::json::object& o);
}  // namespace detail

// A map from an object (CropMap, VoiceLinkMap): the members are read in ascending byte order of
// their keys and the first value refused refuses the map.
template <class T>
struct Codec<std::unordered_map<std::string, T>> {
    using Map = std::unordered_map<std::string, T>;
    static Result<Map> read(const value& v) {
        const auto* o = v.if_object();
        if (!o) return fail(detail::invalid_type(v, "a map"));
        Map out;
        out.reserve(o->size());
        for (const auto* kv : detail::sorted_members(*o)) {
            auto r = Codec<T>::read(kv->value());
            if (!r) return fail(std::move(r.error()));
            out.insert_or_assign(std::string(kv->key()), std::move(*r));
        }
        return out;
    }
    static value write(const Map& m) {
        boost::json::object o;
        o.reserve(m.size());
        for (const auto& [k, x] : m) o.emplace(k, Codec<T>::write(x));
        return o;
    }
};

namespace detail {

template <class T>
using Fields = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
inline constexpr std::size_t field_count = boost::mp11::mp_size<Fields<T>>::value;

// Fields from this index on may be absent (object form) or left off the end (array form).
template <class T>
constexpr std::size_t defaults_from() {
    if constexpr (requires { T::json_defaults_from; }) return T::json_defaults_from;
    else return field_count<T>;
}

struct RecordKeys {
    std::vector<std::string> keys;          // in declaration order
    std::vector<bool> may_be_absent;        // optional, or defaulted
    std::vector<std::size_t> visit_order;   // field indices in ascending byte order of the key
};
RecordKeys make_record_keys(std::vector<std::string_view> names, std::vector<bool> may_be_absent);

// Worked out once per record type.
template <class T>
const RecordKeys& record_keys() {
    static const RecordKeys keys = [] {
        std::vector<std::string_view> names;
        std::vector<bool> absent;
        std::size_t i = 0;
        boost::mp11::mp_for_each<Fields<T>>([&](auto d) {
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*d.pointer)>;
            names.push_back(d.name);
            absent.push_back(is_optional_v<M> || i >= defaults_from<T>());
            ++i;
        });
        return make_record_keys(std::move(names), std::move(absent));
    }();
    return keys;
}

template <class T>
Result<void> read_field(T& out, std::size_t index, const value& v) {
    return boost::mp11::mp_with_index<field_count<T>>(index, [&](auto I) -> Result<void> {
        using D = boost::mp11::mp_at_c<Fields<T>, I>;
        using M = std::remove_cvref_t<decltype(out.*D::pointer)>;
        auto r = Codec<M>::read(v);
        if (!r) return fail(std::move(r.error()));
        out.*D::pointer = std::move(*r);
        return {};
    });
}

template <Record T>
Result<void> read_object(T& out, const boost::json::object& o) {
    constexpr std::size_t n = field_count<T>;
    if constexpr (n > 0) {
        const RecordKeys& k = record_keys<T>();
        std::array<const value*, n> found{};
        for (std::size_t i = 0; i < n; ++i) found[i] = o.if_contains(k.keys[i]);
        for (std::size_t i : k.visit_order) {
            if (!found[i]) continue;
            if (auto r = read_field(out, i, *found[i]); !r) return r;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!found[i] && !k.may_be_absent[i]) return fail(missing_field(k.keys[i]));
        }
    }
    return {};
}

// The fields from a run of elements; `too_many` is what a longer run is told it should be.
template <Record T>
Result<void> read_elements(T& out, std::span<const value> elems, std::size_t reported_length,
                           std::string_view too_many) {
    constexpr std::size_t n = field_count<T>;
    const std::size_t given = elems.size();
    if constexpr (n > 0) {
        for (std::size_t i = 0; i < given && i < n; ++i) {
            if (auto r = read_field(out, i, elems[i]); !r) return r;
        }
    }
    if (given < defaults_from<T>()) {
        return fail(invalid_length(given, with_elements(parvel_json_name(static_cast<T*>(nullptr)), n)));
    }
    if (given > n) return fail(invalid_length(reported_length, too_many));
    return {};
}

}  // namespace detail

template <Record T>
struct Codec<T> {
    static Result<T> read(const value& v) {
        T out{};
        if (const auto* o = v.if_object()) {
            if (auto r = detail::read_object(out, *o); !r) return fail(std::move(r.error()));
        } else if (const auto* a = v.if_array()) {
            auto r = detail::read_elements(out, std::span<const value>(a->data(), a->size()),
                                           a->size(), "fewer elements in array");
            if (!r) return fail(std::move(r.error()));
        } else {
            return fail(detail::invalid_type(v, parvel_json_name(static_cast<T*>(nullptr))));
        }
        return out;
    }
    static value write(const T& x) {
        boost::json::object o;
        o.reserve(detail::field_count<T>);
        const auto& keys = detail::record_keys<T>().keys;
        std::size_t i = 0;
        boost::mp11::mp_for_each<detail::Fields<T>>([&](auto d) {
            using M = std::remove_cvref_t<decltype(x.*d.pointer)>;
            o.emplace(keys[i++], Codec<M>::write(x.*d.pointer));
        });
        return o;
    }
};

// The camelCase keys of a record's fields, in declaration order.
template <Record T>
const std::vector<std::string>& field_keys() {
    return detail::record_keys<T>().keys;
}

// Object form: the tag's member, wherever it stands, is checked before anything else is read;
// the chosen alternative then reads the same object (the tag is an unknown key to it).
// Array form: element 0 is the tag, the rest are the alternative's fields.
template <TaggedVariant T>
struct Codec<T> {
    using V = typename T::Variant;
    static constexpr std::size_t n = std::variant_size_v<V>;

    static Result<T> read(const value& v) {
        const value* tag = nullptr;
        const boost::json::object* obj = v.if_object();
        std::span<const value> rest;
        if (obj) {
            tag = obj->if_contains(T::json_tag_key);
            if (!tag) return fail(detail::missing_field(T::json_tag_key));
        } else if (const auto* a = v.if_array()) {
            if (a->empty()) return fail(detail::missing_field(T::json_tag_key));
            tag = a->data();
            rest = std::span<const value>(a->data() + 1, a->size() - 1);
        } else {
            return fail(detail::invalid_type(v, T::json_name));
        }
        const auto* s = tag->if_string();
        if (!s) return fail(detail::invalid_type(*tag, "variant identifier"));
        std::size_t index = 0;
        while (index < n && T::json_tags[index] != std::string_view(*s)) ++index;
        if (index == n) return fail(detail::unknown_variant(*s, T::json_tags));

        return boost::mp11::mp_with_index<n>(index, [&](auto I) -> Result<T> {
            using Alt = std::variant_alternative_t<I, V>;
            Alt alt{};
            Result<void> r = obj ? detail::read_object(alt, *obj)
                                 : detail::read_elements(alt, rest, rest.size(),
                                                         detail::with_elements("", detail::field_count<Alt>));
            if (!r) return fail(std::move(r.error()));
            return T{V(std::in_place_index<I>, std::move(alt))};
        });
    }

    static value write(const T& x) {
        boost::json::object o;
        o.emplace(T::json_tag_key, T::json_tags[x.value.index()]);
        std::visit(
            [&](const auto& alt) {
                using Alt = std::remove_cvref_t<decltype(alt)>;
                value fields = Codec<Alt>::write(alt);
                for (auto& kv : fields.as_object()) o.emplace(kv.key(), std::move(kv.value()));
            },
            x.value);
        return o;
    }
};

}  // namespace parvel::json
