// The HTTP side of quillor serve: one listening socket on a loopback
// address, a bounded pool of connections, every request checked by
// request_guard.h before its handler runs. The only user of the HTTP
// library, which stays inside http_server.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "listen_address.h"
#include "request_guard.h"

namespace quillor::cli {

struct HttpRequest {
    RequestHead head;
    std::string body;
};

// Writes one piece of a streamed answer; false once the client has gone.
using ChunkSink = std::function<bool(const std::string &chunk)>;

struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is streamed: called once, it writes the pieces
    // through the sink as they come and returns when the stream ends.
    std::function<void(const ChunkSink &sink)> stream;
};

using HttpHandler = std::function<HttpAnswer(const HttpRequest &request)>;

struct HttpLimits {
    // Connections served at once (each a thread), and accepted ones waiting
    // for a thread beyond them; a newer connection pushes out the oldest
    // waiting one, so that a flood of idle connections cannot keep a real
    // request out.
    int workers = 32;
    int waiting = 64;
    // A connection that has sent nothing, and one whose request does not
    // come whole, within these, is closed.
    int idleSeconds = 2;
    int requestSeconds = 10;
    // Each single read and write of a connection.
    int ioSeconds = 5;
};

class HttpServer {
public:
    // Binds address (port 0: any free port). Returns null with error.
    static std::unique_ptr<HttpServer> Bind(const ListenAddress &address, const HttpLimits &limits,
                                            const AccessToken &token, HttpHandler handler,
                                            std::string &error);
    // A server that listens nowhere and takes its requests through
    // ServeBytes only, as if it were bound to port (tests, the fuzz target).
    static std::unique_ptr<HttpServer> Unbound(unsigned port, const HttpLimits &limits,
                                               const AccessToken &token, HttpHandler handler);
    virtual ~HttpServer() = default;
    // The port bound.
    virtual unsigned Port() const = 0;
    // Serves until Stop; returns once every connection has ended.
    virtual void Run() = 0;
    // Makes Run return: no new connection; the running ones end (after a
    // stop signal, each operation's wait for a printer ends at once).
    virtual void Stop() = 0;
    // Serves one connection whose client sends bytes and then closes its
    // side, with the same parser, checks and handler as a connection of a
    // socket; returns the bytes that the server writes back.
    virtual std::string ServeBytes(const std::string &bytes) = 0;
};

} // namespace quillor::cli
