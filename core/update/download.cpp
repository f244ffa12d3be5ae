/*
 * Streams an update into a uniquely named file and follows redirects itself. download_to creates a
 * NewFile first, then streams each hop through two callbacks: on_head chooses between redirect,
 * failure and start, and on_piece writes body bytes only after a start. The file is kept on
 * success and unlinked by NewFile's destructor on any other exit. remove_partial_downloads uses
 * the same name prefix to clear leftovers.
 */
#include "core/update/download.hpp"

#include "core/json/result.hpp"
#include "core/support/temp_files.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace parvel::update {
namespace {

// A download in progress is named after this, with the kind's suffix.
constexpr std::string_view kPartialPrefix = ".parvel-update-";

// An open file that removes itself unless kept.
class NewFile {
public:
    NewFile(const std::filesystem::path& folder, const std::string& suffix) {
        std::string pattern = temp_template(folder, {kPartialPrefix, suffix});
        // The suffix length tells mkostemps to leave the suffix untouched and fill in only the
        // characters before it. O_CLOEXEC keeps the descriptor out of processes started later.
        fd_ = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd_ >= 0) path_ = pattern;
        else error_ = std::strerror(errno);
    }
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
        // Runs on every exit from download_to, so a file that was not kept is removed whatever the
        // failure.
        if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    std::optional<std::string> write(std::string_view piece) {
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            // Short writes are resumed and EINTR is retried. A write of zero bytes counts as a
            // failure, so the loop cannot spin.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::string("cannot write the download: ") + std::strerror(errno);
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    // Flushed to the disk and closed: the file stays.
    std::optional<std::string> keep() {
        // fsync before close puts the data on disk before the caller uses the file. On failure
        // kept_ stays false, so the destructor removes the file.
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            return std::string("cannot write the download: ") + std::strerror(errno);
        }
        fd_ = -1;
        kept_ = true;
        return std::nullopt;
    }
    std::filesystem::path path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
    bool kept_ = false;
};

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` read against `base`; empty unless the result is https.
std::string follow(const std::string& base, const std::string& location) {
    auto b = boost::urls::parse_uri(base);
    auto ref = boost::urls::parse_uri_reference(location);
    if (!b || !ref) return {};
    boost::urls::url out;
    if (!boost::urls::resolve(*b, *ref, out)) return {};
    if (out.scheme_id() != boost::urls::scheme::https) return {};
    out.remove_fragment();
    return std::string(out.buffer());
}

}  // namespace

async::Task<boost::system::result<std::filesystem::path, std::string>> download_to(
    std::shared_ptr<const api::HttpClient> client, std::string url, std::filesystem::path folder, std::string suffix,
    std::function<void(const DownloadEvent&)> on_event) {
    if (!url.starts_with("https://")) co_return json::fail("the update's download address is not https");
    NewFile file(folder, suffix);
    if (!file.ok()) co_return json::fail("cannot write in " + folder.string() + ": " + file.error());

    // hop runs from 0 to kMaxRedirects inclusive, so at most kMaxRedirects+1 requests are made:
    // the first one plus five redirects.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::string next;
        bool started = false;
        api::HttpClient::OnHead on_head = [&](const api::HttpHead& head) -> std::optional<std::string> {
            // A redirect status without a Location header falls through to the non-2xx failure
            // below.
            if (is_redirect(head.status) && !head.location.empty()) {
                next = follow(url, head.location);
                if (next.empty()) return std::string("the download was redirected to an address that is not https");
                return std::nullopt;  // the redirect's own body is read and dropped
            }
            if (head.status < 200 || head.status > 299)
                return "the download failed with HTTP " + std::to_string(head.status);
            started = true;
            on_event({DownloadEvent::Kind::Started, head.content_length, 0});
            return std::nullopt;
        };
        api::HttpClient::OnPiece on_piece = [&](std::string_view piece) -> std::optional<std::string> {
            // Bodies of redirect replies arrive here too and are skipped, so only the final
            // reply's bytes reach the file.
            if (!started) return std::nullopt;
            if (auto failed = file.write(piece)) return failed;
            on_event({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
            return std::nullopt;
        };
        api::HttpRequest request;
        request.url = url;
        auto head = co_await client->stream(std::move(request), std::move(on_head), std::move(on_piece));
        if (!head) co_return json::fail(head.error());
        // Only a started reply ends the loop with the file. Otherwise next, set by on_head, is the
        // address for the following hop.
        if (started) {
            if (auto failed = file.keep()) co_return json::fail(*failed);
            on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
            co_return boost::system::result<std::filesystem::path, std::string>(boost::system::in_place_value, file.path());
        }
        url = std::move(next);
    }
    co_return json::fail("the download was redirected too many times");
}

void remove_partial_downloads(const std::filesystem::path& folder, std::string_view suffix) {
    remove_temp_files(folder, {kPartialPrefix, suffix});
}

}  // namespace parvel::update
