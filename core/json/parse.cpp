/*
 * Parses JSON text into a Boost.JSON value under a depth limit, refusing any non-finite number,
 * and can also note keys repeated within one object. parse_noting_repeats runs parse first, then
 * passes the same text through a second event-driven pass. Its handler, RepeatFinder, keeps a
 * stack of open containers, each with its JSON Pointer (built by pointer_child) and the keys seen
 * so far.
 */
#include "core/json/parse.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>

#include <cmath>
#include <unordered_set>

namespace parvel::json {

namespace {

boost::json::parse_options options() {
    boost::json::parse_options o;
    // The same options serve both passes, so the value parse and the RepeatFinder pass apply the
    // same nesting limit of kMaxDepth.
    o.max_depth = kMaxDepth;
    return o;
}

// Walks the text once, keeping for every open object the keys seen so far.
class RepeatFinder {
public:
    // basic_parser reads its size limits from the handler; the largest size_t leaves the decision
    // on lengths to the preceding parse.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    std::vector<RepeatedKey> repeated;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_object_begin(boost::system::error_code&) { return open(true); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return close(); }
    bool on_array_begin(boost::system::error_code&) { return open(false); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return close(); }
    // A key may arrive in pieces: each piece is appended to key_, and on_key adds the last one.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        Frame& f = frames_.back();
        // insert fails for a key this object already holds; the scan of repeated keeps each
        // (object, key) pair once, so a key given three times yields one entry.
        if (!f.keys.insert(key_).second) {
            RepeatedKey r{f.pointer, key_};
            bool noted = false;
            for (const auto& x : repeated) noted = noted || x == r;
            if (!noted) repeated.push_back(std::move(r));
        }
        // The key is kept so that a container opened as this member's value can build its pointer
        // from it; key_ is then reset for the next key.
        f.key = std::move(key_);
        key_.clear();
        return true;
    }
    bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return true; }
    bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) { return done(); }
    bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return done(); }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return done(); }
    bool on_double(double, boost::json::string_view, boost::system::error_code&) { return done(); }
    bool on_bool(bool, boost::system::error_code&) { return done(); }
    bool on_null(boost::system::error_code&) { return done(); }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

private:
    struct Frame {
        bool is_object;
        std::string pointer;
        std::string key;            // the member being read (objects)
        std::size_t index = 0;      // the element being read (arrays)
        std::unordered_set<std::string> keys;
    };

    bool open(bool is_object) {
        std::string pointer;
        if (!frames_.empty()) {
            const Frame& p = frames_.back();
            // The child's pointer is the parent's plus the member key, or plus the current element
            // index in an array. In {"a":[{},{}]} the second object gets "/a/1".
            pointer = pointer_child(p.pointer, p.is_object ? p.key : std::to_string(p.index));
        }
        frames_.push_back(Frame{is_object, std::move(pointer), {}, 0, {}});
        return true;
    }
    bool close() {
        // A closed container counts as one finished element of the enclosing array; inside an
        // object nothing is counted, because a member's pointer comes from its key.
        frames_.pop_back();
        return done();
    }
    // A value has ended: the enclosing array moves on to its next element.
    bool done() {
        if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().index;
        return true;
    }

    std::vector<Frame> frames_;
    std::string key_;
};

}  // namespace

bool all_finite(const boost::json::value& root) {
    std::vector<const boost::json::value*> pending{&root};
    while (!pending.empty()) {
        const boost::json::value* v = pending.back();
        pending.pop_back();
        // An explicit stack rather than recursion. Only doubles are checked, since int64 and
        // uint64 values are always finite.
        if (const double* d = v->if_double()) {
            if (!std::isfinite(*d)) return false;
        } else if (const auto* a = v->if_array()) {
            for (const auto& e : *a) pending.push_back(&e);
        } else if (const auto* o = v->if_object()) {
            for (const auto& kv : *o) pending.push_back(&kv.value());
        }
    }
    return true;
}

Result<boost::json::value> parse(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec,
                                              {}, options());
    // Syntax errors, text after the value and nesting beyond kMaxDepth all end here.
    if (ec) return fail(ec.message());
    if (!all_finite(v)) return fail(std::string(kNumberOutOfRange));
    return v;
}

Result<ParsedText> parse_noting_repeats(std::string_view text) {
    auto v = parse(text);
    if (!v) return fail(std::move(v.error()));
    // The text is known to be sound now; this pass only notes the repeated keys.
    boost::json::basic_parser<RepeatFinder> finder(options());
    boost::system::error_code ec;
    // more = false treats the buffer as the whole text. The handler never sets an error itself, so
    // an error here can only come from the parser.
    finder.write_some(false, text.data(), text.size(), ec);
    if (ec) return fail(ec.message());
    return ParsedText{std::move(*v), std::move(finder.handler().repeated)};
}

// object must be a JSON Pointer as pointer_child builds it; a member of the top object is looked
// up with "".
bool ParsedText::repeats(std::string_view object, std::string_view key) const {
    for (const auto& r : repeated) {
        if (r.object == object && r.key == key) return true;
    }
    return false;
}

// '~' becomes ~0 and '/' becomes ~1, so key "a/b" under "/x" gives "/x/a~1b". An empty key still
// adds the slash, giving "/x/".
std::string pointer_child(std::string_view parent, std::string_view key) {
    std::string out(parent);
    out.push_back('/');
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out.push_back(c);
    }
    return out;
}

}  // namespace parvel::json
