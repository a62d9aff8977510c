// The one file that compiles the HTTP library (tools/third_party/cpp-httplib),
// without TLS, brotli or zlib.
#include "http_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// Connections that the system holds until the service accepts them: a
// burst of clients is accepted rather than made to retry its connection.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve_platform.h"
#include "tool_platform.h"

namespace quillor::cli {
namespace {

// Set on the thread that closes a connection pushed out of the queue.
thread_local bool t_dropConnection = false;
// The connection that this worker serves.
thread_local socket_t t_connection = INVALID_SOCKET;

// A fixed set of worker threads; accepted connections wait for one in a
// bounded queue, the newest served first, the oldest pushed out (closed at
// once) when it is full. So a thousand idle connections hold at most
// `workers` threads for the idle time each, and a request that comes after
// them is served by the next worker that frees.
class BoundedPool;

// The pool of the running server, for a stop signal to wake its workers.
struct PoolSlot {
    std::mutex mutex;
    BoundedPool *pool = nullptr;
};

class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(int workers, int waiting, PoolSlot &slot)
        : m_waiting(static_cast<std::size_t>(waiting)), m_slot(slot)
    {
        for (int i = 0; i < workers; ++i) {
            m_threads.emplace_back([this] { Work(); });
        }
        std::lock_guard<std::mutex> lock(m_slot.mutex);
        m_slot.pool = this;
    }
    ~BoundedPool() override
    {
        std::lock_guard<std::mutex> lock(m_slot.mutex);
        m_slot.pool = nullptr;
    }

    // After a stop signal: ends the wait for a printer that each worker may
    // be in, so that its operation ends now (and sends the leave command)
    // rather than at the wait's timeout.
    void WakeWorkers()
    {
        for (std::thread &thread : m_threads) {
            WakeFromWait(thread);
        }
    }

    void enqueue(std::function<void()> fn) override
    {
        std::function<void()> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(fn));
            if (m_tasks.size() > m_waiting) {
                dropped = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
        }
        m_ready.notify_one();
        if (dropped) {
            t_dropConnection = true;
            dropped();
            t_dropConnection = false;
        }
    }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shutdown = true;
        }
        m_ready.notify_all();
        for (std::thread &thread : m_threads) {
            thread.join();
        }
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_shutdown || !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    return; // shut down, nothing left
                }
                task = std::move(m_tasks.back());
                m_tasks.pop_back();
            }
            task();
        }
    }

    std::size_t m_waiting;
    PoolSlot &m_slot;
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_tasks;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_shutdown = false;
};

// Cuts off the reading side of connections whose request has not come
// whole within its time, so that a client trickling its headers or body
// frees its worker.
class RequestClock {
public:
    explicit RequestClock(int seconds) : m_limit(std::chrono::seconds(seconds))
    {
        m_thread = std::thread([this] { Watch(); });
    }
    ~RequestClock()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Start(socket_t socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reading[socket] = std::chrono::steady_clock::now() + m_limit;
    }
    // The request has come whole (or the connection ended).
    void Stop(socket_t socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reading.erase(socket);
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
            const auto now = std::chrono::steady_clock::now();
            for (auto it = m_reading.begin(); it != m_reading.end();) {
                if (it->second <= now) {
                    EndReading(static_cast<std::uintptr_t>(it->first));
                    it = m_reading.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::chrono::steady_clock::duration m_limit;
    std::map<socket_t, std::chrono::steady_clock::time_point> m_reading;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

std::string ErrorBody(const std::string &message)
{
    nlohmann::ordered_json body = {
        {"ok", false}, {"error", {{"step", "checking the request"}, {"message", message}}}};
    return body.dump() + "\n";
}

RequestHead HeadOf(const httplib::Request &request)
{
    RequestHead head;
    head.method = request.method;
    head.path = request.path;
    for (const auto &[name, value] : request.headers) {
        // The library adds these itself; they are no header of the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        head.headers.emplace_back(name, value);
    }
    return head;
}

// A connection held in memory: reads what the client sent, then the end of
// the stream; keeps what the server writes.
class BytesStream : public httplib::Stream {
public:
    explicit BytesStream(const std::string &bytes) : m_in(bytes) {}
    const std::string &Written() const { return m_out; }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const std::size_t count = std::min(size, m_in.size() - m_read);
        std::copy_n(m_in.data() + m_read, count, ptr);
        m_read += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        m_out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const std::string &m_in;
    std::size_t m_read = 0;
    std::string m_out;
};

class LibraryServer : public httplib::Server {
public:
    LibraryServer(const HttpLimits &limits) : m_clock(limits.requestSeconds) {}
    RequestClock &Clock() { return m_clock; }

    // The one request of a connection, as process_and_close_socket serves it.
    std::string ServeBytes(const std::string &bytes)
    {
        BytesStream stream(bytes);
        bool closed = false;
        process_request(stream, true, closed, IgnoreRanges);
        return stream.Written();
    }

private:
    // Every answer is whole: a Range would cut a JSON answer (any status)
    // under a 200 that claims the whole of it.
    static void IgnoreRanges(httplib::Request &request) { request.ranges.clear(); }

    bool process_and_close_socket(socket_t socket) override
    {
        if (t_dropConnection) {
            httplib::detail::shutdown_socket(socket);
            httplib::detail::close_socket(socket);
            return false;
        }
        t_connection = socket;
        m_clock.Start(socket);
        // As the library's own, with the ranges ignored.
        bool served = httplib::detail::process_server_socket(
            svr_sock_, socket, keep_alive_max_count_, keep_alive_timeout_sec_, read_timeout_sec_,
            read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
            [this](httplib::Stream &stream, bool closeConnection, bool &connectionClosed) {
                return process_request(stream, closeConnection, connectionClosed, IgnoreRanges);
            });
        httplib::detail::shutdown_socket(socket);
        httplib::detail::close_socket(socket);
        m_clock.Stop(socket);
        t_connection = INVALID_SOCKET;
        return served;
    }

    RequestClock m_clock;
};

class Server : public HttpServer {
public:
    Server(const HttpLimits &limits, const AccessToken &token, HttpHandler handler)
        : m_limits(limits), m_token(token), m_handler(std::move(handler)), m_library(limits)
    {
    }

    // The handlers, limits and checks, for a bound server and an unbound one.
    void Configure()
    {
        httplib::Headers headers;
        for (const auto &[name, value] : SecurityHeaders()) {
            headers.emplace(name, value);
        }
        m_library.set_default_headers(headers);
        m_library.set_socket_options(
            [](socket_t socket) { SetListenSocketOptions(static_cast<std::uintptr_t>(socket)); });
        const int workers = m_limits.workers;
        const int waiting = m_limits.waiting;
        m_library.new_task_queue = [this, workers, waiting] {
            return new BoundedPool(workers, waiting, m_pool);
        };
        // One request a connection: the time that a request may take to come
        // is then the connection's, which the request clock bounds.
        m_library.set_keep_alive_max_count(1);
        m_library.set_keep_alive_timeout(m_limits.idleSeconds);
        m_library.set_read_timeout(m_limits.ioSeconds);
        m_library.set_write_timeout(m_limits.ioSeconds);
        m_library.set_payload_max_length(kInventoryBodyLimit);
        m_library.set_expect_100_continue_handler(
            [](const httplib::Request &, httplib::Response &) { return 100; });
        m_library.set_pre_routing_handler(
            [this](const httplib::Request &request, httplib::Response &response) {
                return Check(request, response);
            });
        auto serve = [this](const httplib::Request &request, httplib::Response &response) {
            Serve(request, response);
        };
        m_library.Get(".*", serve);
        m_library.Post(".*", serve);
        m_library.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request &, httplib::Response &response) {
                if (response.body.empty()) {
                    response.set_content(
                        ErrorBody(std::string("the request was refused: ") +
                                  httplib::detail::status_message(response.status)),
                        "application/json");
                }
                return httplib::Server::HandlerResponse::Handled;
            }));
        m_library.set_exception_handler(
            [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
                response.status = 500;
                response.set_content(ErrorBody("the service failed on this request"),
                                     "application/json");
            });
    }

    bool Bind(const ListenAddress &address, std::string &error)
    {
        Configure();
        int port = static_cast<int>(address.port);
        if (port == 0) {
            port = m_library.bind_to_any_port(address.host);
        } else if (!m_library.bind_to_port(address.host, port)) {
            port = -1;
        }
        if (port <= 0) {
            error = "cannot listen on " +
                    (address.host.find(':') != std::string::npos ? "[" + address.host + "]"
                                                                 : address.host) +
                    ":" + std::to_string(address.port) +
                    ": the port is in use or not allowed; give another with --listen, or 0 for "
                    "any free port";
            return false;
        }
        m_port = static_cast<unsigned>(port);
        return true;
    }

    void SetPort(unsigned port) { m_port = port; }
    unsigned Port() const override { return m_port; }
    std::string ServeBytes(const std::string &bytes) override
    {
        return m_library.ServeBytes(bytes);
    }
    void Run() override { m_library.listen_after_bind(); }
    void Stop() override
    {
        {
            std::lock_guard<std::mutex> lock(m_pool.mutex);
            if (m_pool.pool != nullptr) {
                m_pool.pool->WakeWorkers();
            }
        }
        m_library.stop();
    }

private:
    httplib::Server::HandlerResponse Check(const httplib::Request &request,
                                           httplib::Response &response)
    {
        if (std::optional<Refusal> refusal = CheckRequest(HeadOf(request), m_port, m_token)) {
            response.status = refusal->status;
            if (refusal->status == 401) {
                response.set_header("WWW-Authenticate", "Bearer");
            }
            response.set_content(ErrorBody(refusal->message), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void Serve(const httplib::Request &request, httplib::Response &response)
    {
        if (t_connection != INVALID_SOCKET) {
            m_library.Clock().Stop(t_connection);
        }
        HttpRequest call{HeadOf(request), request.body};
        if (call.body.size() > BodyLimit(request.path)) {
            response.status = 413;
            response.set_content(ErrorBody("the body is larger than " +
                                           std::to_string(BodyLimit(request.path) >> 20) + " MiB"),
                                 "application/json");
            return;
        }
        HttpAnswer answer = m_handler(call);
        response.status = answer.status;
        for (const auto &[name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (!answer.stream) {
            response.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        auto stream =
            std::make_shared<std::function<void(const ChunkSink &)>>(std::move(answer.stream));
        response.set_chunked_content_provider(
            answer.contentType, [stream](std::size_t, httplib::DataSink &sink) {
                (*stream)([&sink](const std::string &chunk) {
                    return sink.is_writable() && sink.write(chunk.data(), chunk.size());
                });
                sink.done();
                return true;
            });
    }

    HttpLimits m_limits;
    AccessToken m_token;
    HttpHandler m_handler;
    PoolSlot m_pool;
    LibraryServer m_library;
    unsigned m_port = 0;
};

} // namespace

std::unique_ptr<HttpServer> HttpServer::Bind(const ListenAddress &address, const HttpLimits &limits,
                                             const AccessToken &token, HttpHandler handler,
                                             std::string &error)
{
    auto server = std::make_unique<Server>(limits, token, std::move(handler));
    if (!server->Bind(address, error)) {
        return nullptr;
    }
    return server;
}

std::unique_ptr<HttpServer> HttpServer::Unbound(unsigned port, const HttpLimits &limits,
                                                const AccessToken &token, HttpHandler handler)
{
    auto server = std::make_unique<Server>(limits, token, std::move(handler));
    server->Configure();
    server->SetPort(port);
    return server;
}

} // namespace quillor::cli
