/*
 * Keeps one running instance per user over a Unix stream socket in the abstract namespace. claim
 * first tries to connect: if a process of the same uid answers, it sends the working directory and
 * arguments as NUL-ended strings and reports HandedOver. Otherwise it binds and listens, and the
 * SingleInstance it creates watches that socket on the GLib main context. Each accepted connection
 * from the same uid becomes a heap Incoming that collects bytes until end of stream, acknowledges
 * with one byte and passes the arguments and directory to on_second. Every Incoming deletes itself
 * on end of stream, error, overflow or timeout.
 */
#include "platform/gtk/single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace parvel::host {

namespace {

// Once the collected bytes exceed 1048576, the connection is dropped without calling on_second.
constexpr std::size_t kMaxMessage = 1 << 20;
constexpr guint kReadLimitSeconds = 5;

sockaddr_un address_of(const std::string& name, socklen_t& len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof(sun_path) - 1 bytes of the name fit after the leading zero byte; a longer
    // name is cut.
    const std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name.data(), n);  // sun_path[0] == 0: abstract namespace
    // The length counts the zero byte and the name but no terminator: in the abstract namespace
    // every byte up to len is part of the name, so both ends must compute it the same way.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// A listening socket bound to `name`, or -1 with errno set.
int listen_on(const std::string& name) {
    socklen_t len = 0;
    const sockaddr_un addr = address_of(name, len);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) return -1;
    // A name already held makes bind fail with EADDRINUSE; claim reads that errno after close,
    // hence it is saved and restored.
    if (bind(server, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && listen(server, 8) == 0) return server;
    const int failure = errno;
    close(server);
    errno = failure;
    return -1;
}

// True only when the peer's credentials can be read and its uid equals this process's real uid.
bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

std::string current_dir() {
    char* cwd = g_get_current_dir();
    std::string out(cwd);
    g_free(cwd);
    return out;
}

// The message: the working directory, then each argument, each ended by a NUL byte.
std::string encode(const std::vector<std::string>& argv) {
    std::string msg = current_dir();
    msg.push_back('\0');
    for (const auto& a : argv) {
        msg += a;
        msg.push_back('\0');
    }
    return msg;
}

void hand_over(int fd, const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    const std::string msg = encode(argv);
    for (std::size_t sent = 0; sent < msg.size();) {
        const ssize_t n = send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
        // Any send failure abandons the hand-over silently; the caller still reports HandedOver.
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    // The half-close gives the reader end of stream, which is what makes it finish and reply.
    shutdown(fd, SHUT_WR);
    // Wait for the running instance's acknowledgement, but not for long: we exit either way.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) > 0) {
        char ack;
        (void)!recv(fd, &ack, 1, 0);
    }
}

// One later start talking to us: read its message to the end, acknowledge, report.
struct Incoming {
    int fd;
    // GLib source ids; zero means no pending source, so the destructor removes only live ones.
    guint io_watch = 0;
    guint timer = 0;
    std::string data;
    // Points into the listening SingleInstance, which must outlive every Incoming it created.
    SecondInstanceFn* on_second;

    ~Incoming() {
        if (io_watch) g_source_remove(io_watch);
        if (timer) g_source_remove(timer);
        close(fd);
    }

    static gboolean on_readable(gint, GIOCondition, gpointer p) {
        auto* self = static_cast<Incoming*>(p);
        char buf[4096];
        const ssize_t n = recv(self->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
        if (n > 0) {
            self->data.append(buf, static_cast<std::size_t>(n));
            // For example, a chunk that brings data to 1048577 bytes falls through, and the
            // connection is closed without a report.
            if (self->data.size() <= kMaxMessage) return G_SOURCE_CONTINUE;
        }
        // Cleared before delete because returning G_SOURCE_REMOVE removes this source already.
        self->io_watch = 0;
        // Only a clean end of stream reports; errors and overflow just close.
        if (n == 0) self->finish();
        delete self;
        return G_SOURCE_REMOVE;
    }

    static gboolean on_timeout(gpointer p) {
        auto* self = static_cast<Incoming*>(p);
        self->timer = 0;
        delete self;
        return G_SOURCE_REMOVE;
    }

    void finish() {
        // The acknowledgement goes first so the waiting sender can exit; with MSG_DONTWAIT a full
        // buffer merely drops it.
        const char ack = '1';
        (void)!send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::vector<std::string> parts;
        for (std::size_t at = 0; at < data.size();) {
            const std::size_t end = data.find('\0', at);
            // Bytes after the last NUL are ignored: data "d\0a\0b" yields "d" and "a" only.
            if (end == std::string::npos) break;
            parts.emplace_back(data, at, end - at);
            at = end + 1;
        }
        if (parts.empty()) return;
        std::string cwd = std::move(parts.front());
        parts.erase(parts.begin());
        (*on_second)(std::move(parts), std::move(cwd));
    }
};

}  // namespace

std::string instance_socket_name(std::string_view identifier, unsigned uid) {
    // For example, identifier "app" and uid 1000 give "app.instance.1000".
    return std::string(identifier) + ".instance." + std::to_string(uid);
}

SingleInstance::Claim SingleInstance::claim(std::string_view identifier, const std::vector<std::string>& argv,
                                            SecondInstanceFn on_second, std::unique_ptr<SingleInstance>& out,
                                            std::chrono::milliseconds answer_limit) {
    const std::string name = instance_socket_name(identifier, getuid());
    socklen_t len = 0;
    const sockaddr_un addr = address_of(name, len);
    // A bind lost with EADDRINUSE to a racing process leads to one more connect; after two rounds
    // the process runs as first without listening.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client >= 0 && connect(client, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
            // Only an instance of our own user is told anything; a socket held by another user
            // cannot be ours, so we run without the one-instance rule rather than talk to it.
            const bool ours = peer_is_us(client);
            if (ours) hand_over(client, argv, answer_limit);
            close(client);
            if (ours) return Claim::HandedOver;
            // A listener of another uid: out is left untouched and no listener is made.
            return Claim::First;
        }
        if (client >= 0) close(client);

        if (const int server = listen_on(name); server >= 0) {
            out.reset(new SingleInstance(server, name, std::move(on_second)));
            return Claim::First;
        }
        if (errno != EADDRINUSE) return Claim::First;
        // Someone bound the name between our connect and bind: ask again.
    }
    return Claim::First;
}

SingleInstance::SingleInstance(int fd, std::string name, SecondInstanceFn on_second)
    : fd_(fd), name_(std::move(name)), on_second_(std::move(on_second)) {
    watch();
}

void SingleInstance::watch() {
    // The header declares on_accept with plain types, hence the cast. `this` is the data, so
    // release must remove the watch before the object goes.
    watch_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_accept), this);
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    // Closing frees the abstract name at once; release may be called repeatedly.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SingleInstance::listen_again() {
    if (fd_ >= 0) return true;
    fd_ = listen_on(name_);
    if (fd_ < 0) return false;
    watch();
    return true;
}

int SingleInstance::on_accept(int fd, unsigned, void* p) {
    auto* self = static_cast<SingleInstance*>(p);
    // Non-blocking so on_readable's recv never stalls the main loop.
    const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_us(conn)) {
        close(conn);
        return G_SOURCE_CONTINUE;
    }
    // From here the Incoming owns itself: whichever of its two callbacks ends it deletes it, and
    // the destructor removes the other source.
    auto* in = new Incoming{conn};
    in->on_second = &self->on_second_;
    in->io_watch = g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &Incoming::on_readable, in);
    // Counts from acceptance, not from the last byte.
    in->timer = g_timeout_add_seconds(kReadLimitSeconds, &Incoming::on_timeout, in);
    return G_SOURCE_CONTINUE;
}

}  // namespace parvel::host
