#include "core/json/write.hpp"

#include "core/json/record.hpp"

#include <boost/json/serialize.hpp>

namespace parvel::json {

namespace {

void write_sorted(const boost::json::value& v, std::string& out) {
    if (const auto* o = v.if_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto* kv : detail::sorted_members(*o)) {
            if (!first) out.push_back(',');
            first = false;
            out += boost::json::serialize(kv->key());
            out.push_back(':');
            write_sorted(kv->value(), out);
        }
        out.push_back('}');
    } else if (const auto* a = v.if_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : *a) {
            if (!first) out.push_back(',');
            first = false;
            write_sorted(e, out);
        }
        out.push_back(']');
    } else {
        out += boost::json::serialize(v);
    }
}

void write_pretty(const boost::json::value& v, std::string& out, std::size_t depth) {
    const auto newline = [&](std::size_t level) {
        out.push_back('\n');
        out.append(2 * level, ' ');
    };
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
    } else {
        out += boost::json::serialize(v);  // scalars, {} and []
    }
}

}  // namespace

std::string serialize_sorted(const boost::json::value& v) {
    std::string out;
    write_sorted(v, out);
    return out;
}

std::string serialize_pretty(const boost::json::value& v) {
    std::string out;
    write_pretty(v, out, 0);
    return out;
}

}  // namespace parvel::json
