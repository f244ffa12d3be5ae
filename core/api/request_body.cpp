/*
 * Turns a JSON value into compact text with the members of every object sorted by key, recursing
 * through arrays and objects. Keys and scalars are escaped by Boost.JSON's serializer, so two
 * equal values yield the same bytes.
 */
#include "core/api/request_body.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace parvel {
namespace {

void write(const boost::json::value& v, std::string& out) {
    if (const auto* array = v.if_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : *array) {
            if (!first) out.push_back(',');
            first = false;
            write(element, out);
        }
        out.push_back(']');
        return;
    }
    if (const auto* object = v.if_object()) {
        // Pointers to the members are sorted rather than the members themselves, which leaves the
        // const object untouched.
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(object->size());
        for (const auto& member : *object) members.push_back(&member);
        // std::string_view compares as unsigned bytes, which is the order wanted.
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
        out.push_back('{');
        bool first = true;
        for (const auto* member : members) {
            if (!first) out.push_back(',');
            first = false;
            // The key is serialized as a JSON string so that quotes and control characters get
            // escaped; for example, the key a"b becomes "a\"b".
            out += boost::json::serialize(boost::json::string_view(member->key()));
            out.push_back(':');
            write(member->value(), out);
        }
        out.push_back('}');
        return;
    }
    // Numbers, strings, booleans and null need no reordering, so Boost.JSON's own compact form is
    // used for them.
    out += boost::json::serialize(v);
}

}  // namespace

std::string request_body_text(const boost::json::value& body) {
    std::string out;
    write(body, out);
    return out;
}

}  // namespace parvel
