// nesk-probe: the program, run by the same routine with the same shell and pages, plus a channel
// through which the end-to-end tests look into its pages. Built for the tests only.
//
//     nesk-probe SOCKET [anything else, ignored like the program's command line]
//
// SOCKET is the path of a Unix stream socket this creates. Each request is one line of JSON, each
// answer one line: {"value": JSON} or {"error": "text"}. Requests:
//     {"op": "evaluate", "label": "main", "body": "return document.title;"}
//     {"op": "snapshot", "label": "main", "file": "/absolute/path.png"}
//     {"op": "subscriptions", "label": "picker"}
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/run.h"
#include "shell/gtk/app.h"
#include "json/json.h"

namespace {

using nesk::shell::PageInspector;
using Outcome = std::expected<std::string, std::string>;

// Longer than any wait of the tests: a page that never settles fails there, not here.
constexpr auto answer_patience = std::chrono::minutes(5);

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

// The socket appears under its path only once it listens, so a client that finds the path can
// connect at once.
std::expected<FileDescriptor, std::string> listen_at(const std::string& path) {
    const std::string unready = path + ".new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || unready.size() >= sizeof(address.sun_path))
        return std::unexpected("unusable socket path: " + path);
    std::memcpy(address.sun_path, unready.c_str(), unready.size() + 1);
    FileDescriptor socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_fd) return std::unexpected(std::string("socket: ") + std::strerror(errno));
    ::unlink(unready.c_str());
    const auto* name = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(socket_fd.get(), name, sizeof(address)) != 0 || ::listen(socket_fd.get(), 4) != 0 ||
        ::rename(unready.c_str(), path.c_str()) != 0)
        return std::unexpected(path + ": " + std::strerror(errno));
    return socket_fd;
}

// One line without its line feed; none once the peer has ended the connection.
std::optional<std::string> read_line(int fd) {
    std::string line;
    char c = 0;
    while (true) {
        ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::string text_member(const nesk::json::Value& request, const char* key) {
    auto found = request.find(key);
    return found != request.end() && found->is_string() ? found->get<std::string>() : "";
}

// Issues the request to the inspector and waits for its answer on this thread.
Outcome carry_out(PageInspector& inspector, const nesk::json::Value& request) {
    std::string op = text_member(request, "op");
    std::string label = text_member(request, "label");
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answered = promise->get_future();
    PageInspector::Answer done = [promise](Outcome outcome) { promise->set_value(outcome); };
    if (op == "evaluate")
        inspector.evaluate(label, text_member(request, "body"), done);
    else if (op == "snapshot")
        inspector.snapshot(label, text_member(request, "file"), done);
    else if (op == "subscriptions")
        inspector.subscriptions(label, done);
    else
        return std::unexpected("unknown op: " + op);
    if (answered.wait_for(answer_patience) != std::future_status::ready)
        return std::unexpected(std::string("no answer from the page"));
    return answered.get();
}

std::string answer_line(PageInspector& inspector, const std::string& line) {
    auto request = nesk::json::parse(line);
    Outcome outcome = request && request->is_object()
                          ? carry_out(inspector, *request)
                          : std::unexpected(std::string("a request is one JSON object"));
    if (outcome) return "{\"value\":" + *outcome + "}\n";
    return nesk::json::write(nesk::json::Value{{"error", outcome.error()}}) + "\n";
}

// Serves one connection after the other, each request in turn, for the life of the process.
void serve(FileDescriptor listening, PageInspector& inspector) {
    while (true) {
        FileDescriptor peer(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "probe: accept: %s\n", std::strerror(errno));
            return;
        }
        while (auto line = read_line(peer.get()))
            if (!write_all(peer.get(), answer_line(inspector, *line))) break;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOCKET [ignored...]\n", argv[0]);
        return 2;
    }
    auto listening = listen_at(argv[1]);
    if (!listening) {
        std::fprintf(stderr, "probe: %s\n", listening.error().c_str());
        return 2;
    }
    auto channel = std::make_shared<FileDescriptor>(std::move(*listening));
    return nesk::app::run_app([channel](nesk::shell::AppBuilder& builder) {
        builder.inspect = [channel](PageInspector& inspector) {
            // The inspector lives as long as the shell, which is the rest of the process.
            std::thread(serve, std::move(*channel), std::ref(inspector)).detach();
        };
    });
}
