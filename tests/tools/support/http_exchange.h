// A client of quillor serve for tests: raw HTTP/1.1 requests over loopback,
// so that a test controls every header (a wrong Host, a foreign Origin),
// and a TCP listener that stands for a printer and tells whether anything
// reached it.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quillor::test {

struct HttpReply {
    int status = 0; // 0: no answer (the connection failed or closed first)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string error; // why there is no answer
};

struct HttpCall {
    std::string method = "GET";
    std::string path = "/";
    // Each "Name: value"; Host is added from the port unless one is given.
    std::vector<std::string> headers;
    std::string body;
};

// Sends call to 127.0.0.1:port with Connection: close and reads the whole
// answer (a chunked one decoded), within timeoutMs.
HttpReply Exchange(unsigned port, const HttpCall &call, int timeoutMs = 60000);

// Opens a connection to 127.0.0.1:port and sends nothing; -1 on failure.
int OpenIdleConnection(unsigned port);
void CloseConnection(int fd);

// A TCP listener on 127.0.0.1 that accepts every connection made to it, on a
// thread of its own, and closes it at once: a printer port that tells
// whether it was reached.
class ProbePrinter {
public:
    ProbePrinter();
    ~ProbePrinter();
    ProbePrinter(const ProbePrinter &) = delete;
    ProbePrinter &operator=(const ProbePrinter &) = delete;
    // "tcp://127.0.0.1:PORT".
    std::string PortText() const;
    // The connections made so far. A request that was answered has made
    // its connection before its answer came.
    int Connections();

private:
    void Accept();

    int m_fd = -1;
    unsigned m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace quillor::test
