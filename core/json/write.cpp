/*
 * Turns Boost.JSON values into text by walking them recursively and appending to one output
 * string, so nested values never build strings of their own. The three public writers differ only
 * in which walker they start and with what flag or depth: compact in the value's own order,
 * compact with sorted members, or indented from depth 0. Every scalar in either walker goes
 * through write_scalar, which is the one place a non-finite double becomes null.
 */
#include "core/json/write.hpp"

#include "core/json/record.hpp"

#include <boost/json/serialize.hpp>

#include <cmath>

namespace parvel::json {

namespace {

void write_scalar(const boost::json::value& v, std::string& out) {
    // if_double yields a pointer only for a double, so integers, strings, booleans and null fall
    // through to Boost's serializer; NaN, inf and -inf all become null.
    if (const double* d = v.if_double(); d && !std::isfinite(*d)) {
        out += "null";
        return;
    }
    out += boost::json::serialize(v);
}

// Compact; with `sorted`, every object's members in ascending byte order of their keys.
void write_compact(const boost::json::value& v, std::string& out, bool sorted) {
    if (const auto* o = v.if_object()) {
        out.push_back('{');
        bool first = true;
        const auto member = [&](const boost::json::key_value_pair& kv) {
            if (!first) out.push_back(',');
            first = false;
            // The key is serialized as a string, so quotes, backslashes and control characters in
            // it come out escaped.
            out += boost::json::serialize(kv.key());
            out.push_back(':');
            // The flag is passed down, so sorting applies to objects at every depth, including
            // objects inside arrays.
            write_compact(kv.value(), out, sorted);
        };
        // Only sorting needs the members gathered first; every page answer is written unsorted.
        if (sorted) {
            for (const auto* kv : detail::sorted_members(*o)) member(*kv);
        } else {
            for (const auto& kv : *o) member(kv);
        }
        out.push_back('}');
    } else if (const auto* a = v.if_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : *a) {
            if (!first) out.push_back(',');
            first = false;
            write_compact(e, out, sorted);
        }
        out.push_back(']');
    } else {
        write_scalar(v, out);
    }
}

void write_pretty(const boost::json::value& v, std::string& out, std::size_t depth) {
    const auto newline = [&](std::size_t level) {
        out.push_back('\n');
        out.append(2 * level, ' ');
    };
    // Empty containers are tested first so they print as {} or [] on one line. Without this check
    // they would get a newline and a closing bracket. Example: {"a":[1]} at depth 0 gives {,
    // newline, two spaces, "a": [, newline, four spaces, 1, newline, two spaces, ], newline, }.
    if (const auto* o = v.if_object(); o && !o->empty()) {
        out.push_back('{');
        bool first = true;
        for (const auto& kv : *o) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            out += boost::json::serialize(kv.key());
            out += ": ";
            write_pretty(kv.value(), out, depth + 1);
        }
        // The closing bracket returns to the container's own level, depth, not depth + 1.
        newline(depth);
        out.push_back('}');
    } else if (const auto* a = v.if_array(); a && !a->empty()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : *a) {
            if (!first) out.push_back(',');
            first = false;
            newline(depth + 1);
            write_pretty(e, out, depth + 1);
        }
        newline(depth);
        out.push_back(']');
    } else if (v.is_object()) {
        out += "{}";
    } else if (v.is_array()) {
        out += "[]";
    } else {
        write_scalar(v, out);
    }
}

}  // namespace

std::string serialize(const boost::json::value& v) {
    std::string out;
    write_compact(v, out, false);
    return out;
}

std::string serialize_sorted(const boost::json::value& v) {
    std::string out;
    write_compact(v, out, true);
    return out;
}

std::string serialize_pretty(const boost::json::value& v) {
    std::string out;
    write_pretty(v, out, 0);
    return out;
}

}  // namespace parvel::json
