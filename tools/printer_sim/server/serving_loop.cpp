#include "serving_loop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "exit_codes.h"
#include "tcp_listener.h"

namespace quillor::sim {
namespace {

// Descriptors kept free of connections: state saves, page files, the loops'
// own.
constexpr long kReservedDescriptors = 32;
// While the descriptors are used up, accepting is tried again this often
// (a connection of another loop, or of another process, may have ended).
constexpr int kAcceptRetryMs = 100;
// Connections accepted per readiness of a listening socket: one. The socket
// stays readable while more hosts wait (epoll tells it again next round), and
// most often a printer's next host is the only one, whom a second accept
// would only find gone: a system call a connection saved, and no printer's
// hosts starve the others'.
constexpr int kAcceptsPerEvent = 1;
// At a stop, what a host has already sent is still carried out, up to this
// many bytes.
constexpr std::size_t kStopDrainBytes = 1 << 20;
constexpr int kEventsPerWait = 512;

// What an epoll event names: the kind in the top bits, an index below.
constexpr std::uint64_t kConnectionTag = 0;
constexpr std::uint64_t kListenerTag = 1ull << 62;
constexpr std::uint64_t kStopTag = 2ull << 62;
constexpr std::uint64_t kTagMask = 3ull << 62;

// The descriptors that connections may take, shared by the loops.
class DescriptorBudget {
public:
    explicit DescriptorBudget(long available) : m_left(available) {}
    bool Take()
    {
        long left = m_left.load();
        while (left > 0 && !m_left.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    }
    void Give() { m_left.fetch_add(1); }
    bool Any() const { return m_left.load() > 0; }

private:
    std::atomic<long> m_left;
};

struct Connection {
    int fd = -1;
    std::size_t printer = 0;
    std::uint64_t serial = 0; // tells a reused slot from the connection a timer was for
    std::string name;         // "connection from PEER" or "terminal PATH"
    bool terminal = false;
    std::unique_ptr<StreamFront> front; // while served
    std::int64_t restartUntil = -1;     // a terminal deaf after a drop
    std::uint32_t events = 0;           // watched for in epoll
    bool registered = false;
    std::int64_t timerAt = -1; // the earliest timer pending for it
};

struct PrinterState {
    ServedPrinter served;
    long current = -1; // the connection served
    std::deque<long> waiting;
    bool paused = false; // its listening socket not watched: no descriptor left
};

struct Timer {
    std::int64_t at;
    long slot; // -1: the retry of accepting
    std::uint64_t serial;
    bool operator>(const Timer &other) const { return at > other.at; }
};

class ServingLoop {
public:
    // endFd: readable when another loop has ended; written when this one
    // ends on its own.
    ServingLoop(std::vector<ServedPrinter> printers, const ServingOptions &options,
                DescriptorBudget &budget, int endFd)
        : m_options(options), m_budget(budget), m_endFd(endFd)
    {
        for (ServedPrinter &printer : printers) {
            PrinterState state;
            state.served = printer;
            m_printers.push_back(std::move(state));
        }
    }
    ~ServingLoop()
    {
        if (m_epoll >= 0) {
            close(m_epoll);
        }
    }
    ServingLoop(const ServingLoop &) = delete;
    ServingLoop &operator=(const ServingLoop &) = delete;

    int Run();

private:
    static std::int64_t Now() { return ServerLog::SteadyMs(); }
    ServerLog &LogOf(std::size_t printer) { return *m_printers[printer].served.log; }
    VirtualPrinter &PrinterOf(std::size_t printer) { return *m_printers[printer].served.printer; }

    bool Watch(int fd, std::uint32_t events, std::uint64_t data);
    void SetEvents(long slot, std::uint32_t events);
    long NewSlot();
    void FreeSlot(long slot);

    void Accept(std::size_t printer, std::int64_t now);
    void Pause(std::size_t printer, const std::string &why);
    void Resume(bool retry);
    void Serve(long slot, std::int64_t now);
    void OnEvent(long slot, std::uint32_t events, std::int64_t now);
    void OnWaitingEvent(long slot);
    void ReadInput(Connection &connection, std::int64_t now);
    void SendReplies(Connection &connection, std::int64_t now);
    // Sends the replies that this round's input made, then updates each
    // connection (see m_replying).
    void SendRoundReplies(std::int64_t now);
    // After anything happened to a served connection: ends it, or watches
    // what it waits for and sets its timer.
    void Update(long slot, std::int64_t now);
    void End(long slot, std::int64_t now);
    void Schedule(long slot);
    void RunTimers(std::int64_t now);
    void StopAll(std::int64_t now);
    bool AnotherHostWaits(std::size_t printer) const
    {
        return !m_printers[printer].waiting.empty();
    }

    ServingOptions m_options;
    DescriptorBudget &m_budget;
    std::vector<PrinterState> m_printers;
    std::vector<Connection> m_slots;
    std::vector<long> m_freeSlots;
    std::uint64_t m_serial = 0;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> m_timers;
    std::vector<std::size_t> m_paused;
    bool m_limitLogged = false; // until a connection is accepted again
    bool m_retryPending = false;
    int m_epoll = -1;
    int m_endFd;
    bool m_stopping = false;
    std::optional<int> m_status; // set: the loop ends with it
    // The connections (slot, serial) whose input of this round made a reply.
    // Their replies go out together after every event of the round is read:
    // a host that keeps several connections is then woken once for several
    // replies, and a woken host is often still awake for the next, where a
    // send after each read woke it for each reply.
    std::vector<std::pair<long, std::uint64_t>> m_replying;
};

bool ServingLoop::Watch(int fd, std::uint32_t events, std::uint64_t data)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = data;
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void ServingLoop::SetEvents(long slot, std::uint32_t events)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    if (c.registered && c.events == events) {
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = kConnectionTag | static_cast<std::uint64_t>(slot);
    if (events == 0) {
        // Not even a hang-up is to wake the loop (epoll tells it whatever the
        // mask): the descriptor leaves the set.
        if (c.registered) {
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            c.registered = false;
        }
    } else if (epoll_ctl(m_epoll, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &event) ==
               0) {
        c.registered = true;
    } else if (c.front) {
        c.front->Fail(std::string("epoll_ctl: ") + std::strerror(errno));
    }
    c.events = events;
}

long ServingLoop::NewSlot()
{
    if (!m_freeSlots.empty()) {
        long slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        return slot;
    }
    m_slots.emplace_back();
    return static_cast<long>(m_slots.size() - 1);
}

void ServingLoop::FreeSlot(long slot)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    if (!c.terminal) {
        // Closing the connection's only descriptor takes it out of the set.
        close(c.fd);
        m_budget.Give();
    } else if (c.registered) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    }
    c = Connection{};
    m_freeSlots.push_back(slot);
    Resume(false);
}

void ServingLoop::Pause(std::size_t printer, const std::string &why)
{
    PrinterState &state = m_printers[printer];
    if (!state.paused) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, state.served.listenFd, nullptr);
        state.paused = true;
        m_paused.push_back(printer);
    }
    if (!m_limitLogged) {
        LogOf(printer).Line("no descriptor left for a new connection (" + why +
                            "): new connections wait until one ends");
        m_limitLogged = true;
    }
    if (!m_retryPending) {
        m_timers.push({Now() + kAcceptRetryMs, -1, 0});
        m_retryPending = true;
    }
}

void ServingLoop::Resume(bool retry)
{
    if (retry) {
        m_retryPending = false;
    }
    if (m_paused.empty() || m_stopping) {
        return;
    }
    if (!m_budget.Any()) {
        if (!m_retryPending) {
            m_timers.push({Now() + kAcceptRetryMs, -1, 0});
            m_retryPending = true;
        }
        return;
    }
    for (std::size_t printer : m_paused) {
        PrinterState &state = m_printers[printer];
        state.paused = false;
        Watch(state.served.listenFd, EPOLLIN, kListenerTag | printer);
    }
    m_paused.clear();
}

void ServingLoop::Accept(std::size_t printer, std::int64_t now)
{
    PrinterState &state = m_printers[printer];
    for (int i = 0; i < kAcceptsPerEvent && !state.paused; ++i) {
        if (!m_budget.Take()) {
            Pause(printer, "the limit of open files");
            return;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd = accept4(state.served.listenFd, reinterpret_cast<sockaddr *>(&address), &length,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            int error = errno;
            m_budget.Give();
            if (error == EAGAIN || error == EWOULDBLOCK) {
                return;
            }
            if (error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM) {
                continue;
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                Pause(printer, std::strerror(error));
                return;
            }
            LogOf(printer).Line(std::string("accept: ") + std::strerror(error));
            m_status = tools::kExitFailed;
            return;
        }
        if (!state.served.acceptsNoDelay) {
            int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        }
        std::string peer = AddressText(&address, length);
        if (m_limitLogged) {
            LogOf(printer).Line("new connections are accepted again");
            m_limitLogged = false;
        }
        if (state.current >= 0 && state.waiting.size() >= m_options.maxWaiting) {
            LogOf(printer).Line("connection from " + peer +
                                " turned away: the printer serves another host and " +
                                std::to_string(state.waiting.size()) + " more wait");
            close(fd);
            m_budget.Give();
            continue;
        }
        long slot = NewSlot();
        Connection &c = m_slots[static_cast<std::size_t>(slot)];
        c.fd = fd;
        c.printer = printer;
        c.serial = ++m_serial;
        c.name = "connection from " + peer;
        if (state.current < 0) {
            Serve(slot, now);
            continue;
        }
        state.waiting.push_back(slot);
        LogOf(printer).Line(c.name + " waits: the printer serves another host (" +
                            std::to_string(state.waiting.size()) + " waiting)");
        SetEvents(slot, EPOLLRDHUP);
        // The served host may have held the printer past the hold limit.
        long current = state.current;
        m_slots[static_cast<std::size_t>(current)].front->Tick(now, true);
        Update(current, now);
    }
}

void ServingLoop::Serve(long slot, std::int64_t now)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    m_printers[c.printer].current = slot;
    ServerLog &log = LogOf(c.printer);
    log.StartConnection();
    if (!c.terminal) {
        log.Line(c.name);
    }
    StreamOptions stream = c.terminal ? StreamOptions{} : m_options.stream;
    c.front = std::make_unique<StreamFront>(PrinterOf(c.printer), stream, now);
    Update(slot, now);
}

void ServingLoop::ReadInput(Connection &c, std::int64_t now)
{
    std::uint8_t buffer[StreamFront::kReadSize];
    ssize_t n = read(c.fd, buffer, c.front->ReadSize());
    if (n > 0) {
        c.front->Receive(buffer, static_cast<std::size_t>(n), now);
    } else if (n == 0 || errno == ECONNRESET) {
        c.front->HostClosed();
    } else if (errno != EAGAIN && errno != EINTR) {
        c.front->Fail(std::string("read: ") + std::strerror(errno));
    }
}

void ServingLoop::SendReplies(Connection &c, std::int64_t now)
{
    while (c.front->UnsentSize() > 0) {
        ssize_t n = c.terminal ? write(c.fd, c.front->Unsent(), c.front->UnsentSize())
                               : send(c.fd, c.front->Unsent(), c.front->UnsentSize(), MSG_NOSIGNAL);
        if (n >= 0) {
            c.front->Sent(static_cast<std::size_t>(n), now);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            c.front->Fail(std::string("write: ") + std::strerror(errno));
        }
        return;
    }
}

void ServingLoop::OnWaitingEvent(long slot)
{
    // A waiting host hung up. Bytes it sent before are still served in its
    // turn; a host that left nothing is gone.
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    int unread = 0;
    if (ioctl(c.fd, FIONREAD, &unread) == 0 && unread > 0) {
        SetEvents(slot, 0);
        return;
    }
    PrinterState &state = m_printers[c.printer];
    state.waiting.erase(std::find(state.waiting.begin(), state.waiting.end(), slot));
    LogOf(c.printer).Line(c.name + " ended while it waited: the host closed the connection");
    FreeSlot(slot);
}

void ServingLoop::OnEvent(long slot, std::uint32_t events, std::int64_t now)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    if (c.fd < 0) {
        return; // ended earlier in this round of events
    }
    if (!c.front) {
        if (c.restartUntil >= 0) {
            // A restarting terminal's printer drops what comes meanwhile.
            std::uint8_t buffer[StreamFront::kReadSize];
            ssize_t ignored = read(c.fd, buffer, sizeof buffer);
            (void)ignored;
            return;
        }
        OnWaitingEvent(slot);
        return;
    }
    if ((events & EPOLLOUT) != 0 || c.front->UnsentSize() > 0) {
        SendReplies(c, now);
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && c.front->WantsInput()) {
        ReadInput(c, now);
        if (c.front->UnsentSize() > 0) {
            m_replying.emplace_back(slot, c.serial);
            return;
        }
    }
    Update(slot, now);
}

void ServingLoop::SendRoundReplies(std::int64_t now)
{
    for (auto [slot, serial] : m_replying) {
        Connection &c = m_slots[static_cast<std::size_t>(slot)];
        if (c.fd >= 0 && c.serial == serial && c.front) {
            SendReplies(c, now);
            Update(slot, now);
        }
    }
    m_replying.clear();
}

void ServingLoop::Update(long slot, std::int64_t now)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    if (c.front->Ended()) {
        End(slot, now);
        return;
    }
    std::uint32_t events = 0;
    if (c.front->UnsentSize() > 0) {
        events = EPOLLOUT;
    } else if (c.front->WantsInput()) {
        events = EPOLLIN;
    }
    SetEvents(slot, events);
    if (c.front->Ended()) {
        End(slot, now);
        return;
    }
    Schedule(slot);
}

void ServingLoop::Schedule(long slot)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    std::int64_t at = c.restartUntil >= 0 ? c.restartUntil
                      : c.front           ? c.front->NextDeadline(AnotherHostWaits(c.printer))
                                          : -1;
    if (at >= 0 && (c.timerAt < 0 || at < c.timerAt)) {
        m_timers.push({at, slot, c.serial});
        c.timerAt = at;
    }
}

void ServingLoop::End(long slot, std::int64_t now)
{
    Connection &c = m_slots[static_cast<std::size_t>(slot)];
    PrinterState &state = m_printers[c.printer];
    ServerLog &log = LogOf(c.printer);
    StreamEnd end = c.front->End();
    std::string text = c.front->Finish();
    c.front.reset();
    log.EndConnection();
    log.Line(c.name + " ended: " + text);
    state.current = -1;
    if (c.terminal) {
        if (end == StreamEnd::Dropped && !m_stopping) {
            c.restartUntil = now + m_options.terminalRestartMs;
            SetEvents(slot, EPOLLIN);
            Schedule(slot);
            state.current = slot;
            return;
        }
        m_status = end == StreamEnd::Failed ? tools::kExitFailed : tools::kExitOk;
        FreeSlot(slot);
        return;
    }
    FreeSlot(slot);
    if (!state.waiting.empty() && !m_stopping) {
        long next = state.waiting.front();
        state.waiting.pop_front();
        Serve(next, now);
    }
}

void ServingLoop::RunTimers(std::int64_t now)
{
    while (!m_timers.empty() && m_timers.top().at <= now) {
        Timer timer = m_timers.top();
        m_timers.pop();
        if (timer.slot < 0) {
            Resume(true);
            continue;
        }
        Connection &c = m_slots[static_cast<std::size_t>(timer.slot)];
        if (c.fd < 0 || c.serial != timer.serial) {
            continue;
        }
        c.timerAt = -1;
        if (c.restartUntil >= 0) {
            if (now >= c.restartUntil) {
                c.restartUntil = -1;
                LogOf(c.printer).Line(c.name + " serves again");
                Serve(timer.slot, now);
            } else {
                Schedule(timer.slot);
            }
            continue;
        }
        if (c.front) {
            c.front->Tick(now, AnotherHostWaits(c.printer));
            Update(timer.slot, now);
        }
    }
}

void ServingLoop::StopAll(std::int64_t now)
{
    m_stopping = true;
    for (PrinterState &state : m_printers) {
        long slot = state.current;
        if (slot < 0) {
            continue;
        }
        Connection &c = m_slots[static_cast<std::size_t>(slot)];
        if (!c.front) {
            LogOf(c.printer).Line("stopped while the terminal restarted");
            FreeSlot(slot);
            state.current = -1;
            continue;
        }
        // What the host has sent already is carried out before the stop.
        std::size_t drained = 0;
        while (c.front->WantsInput() && drained < kStopDrainBytes) {
            int unread = 0;
            if (ioctl(c.fd, FIONREAD, &unread) != 0 || unread <= 0) {
                break;
            }
            ReadInput(c, now);
            SendReplies(c, now);
            drained += static_cast<std::size_t>(unread);
        }
        c.front->Stop();
        End(slot, now);
    }
    for (PrinterState &state : m_printers) {
        while (!state.waiting.empty()) {
            long slot = state.waiting.front();
            state.waiting.pop_front();
            LogOf(m_slots[static_cast<std::size_t>(slot)].printer)
                .Line(m_slots[static_cast<std::size_t>(slot)].name +
                      " ended while it waited: the printer is stopping");
            FreeSlot(slot);
        }
    }
}

int ServingLoop::Run()
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0 || (m_options.stopFd >= 0 && !Watch(m_options.stopFd, EPOLLIN, kStopTag)) ||
        !Watch(m_endFd, EPOLLIN, kStopTag)) {
        std::fprintf(stderr, "quillor-printer-sim: epoll: %s\n", std::strerror(errno));
        return tools::kExitFailed;
    }
    std::int64_t now = Now();
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        const ServedPrinter &printer = m_printers[i].served;
        if (printer.listenFd >= 0) {
            if (!Watch(printer.listenFd, EPOLLIN, kListenerTag | i)) {
                std::fprintf(stderr, "quillor-printer-sim: epoll: %s\n", std::strerror(errno));
                return tools::kExitFailed;
            }
            continue;
        }
        int flags = fcntl(printer.terminalFd, F_GETFL);
        fcntl(printer.terminalFd, F_SETFL, flags | O_NONBLOCK);
        long slot = NewSlot();
        Connection &c = m_slots[static_cast<std::size_t>(slot)];
        c.fd = printer.terminalFd;
        c.printer = i;
        c.serial = ++m_serial;
        c.terminal = true;
        c.name = "terminal " + printer.terminalPath;
        Serve(slot, now);
    }
    epoll_event events[kEventsPerWait];
    // At most a reply for each event of a round: no allocation while serving.
    m_replying.reserve(kEventsPerWait);
    while (!m_status) {
        int timeout = -1;
        if (!m_timers.empty()) {
            std::int64_t left = m_timers.top().at - Now();
            timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
        }
        // The log's lines of this round go out in one write before the wait.
        std::fflush(nullptr);
        int ready = epoll_wait(m_epoll, events, kEventsPerWait, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "quillor-printer-sim: epoll_wait: %s\n", std::strerror(errno));
            return tools::kExitFailed;
        }
        now = Now();
        bool stop = false;
        for (int i = 0; i < ready && !m_status; ++i) {
            std::uint64_t data = events[i].data.u64;
            std::uint64_t index = data & ~kTagMask;
            switch (data & kTagMask) {
            case kStopTag:
                stop = true;
                break;
            case kListenerTag:
                Accept(static_cast<std::size_t>(index), now);
                break;
            default:
                OnEvent(static_cast<long>(index), events[i].events, now);
                break;
            }
        }
        SendRoundReplies(now);
        RunTimers(now);
        if (stop) {
            // Input that has arrived is carried out before the stop, so
            // that the printer finishes what the host sent.
            StopAll(now);
            return m_status.value_or(tools::kExitOk);
        }
    }
    StopAll(now);
    // The other loops end too.
    std::uint64_t one = 1;
    ssize_t ignored = write(m_endFd, &one, sizeof one);
    (void)ignored;
    return *m_status;
}

// The descriptors that connections may take: the soft limit less those open
// now and a reserve.
long AvailableDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1L << 30;
    }
    long open = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++open;
    }
    return std::max(1L, static_cast<long>(limit.rlim_cur) - open - kReservedDescriptors);
}

} // namespace

int ServePrinters(const std::vector<ServedPrinter> &printers, const ServingOptions &options)
{
    DescriptorBudget budget(AvailableDescriptors());
    int endFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (endFd < 0) {
        std::fprintf(stderr, "quillor-printer-sim: eventfd: %s\n", std::strerror(errno));
        return tools::kExitFailed;
    }
    std::size_t loops = std::clamp<std::size_t>(options.loops, 1, printers.size());
    // Printer p is served by loop p % loops: a host that goes through the
    // printers in their order, as a fleet run does, keeps every loop busy,
    // where a run of consecutive printers for each loop kept one busy at a
    // time. The first share (and any share whose thread could not start) is
    // served here, the others each on a thread.
    std::vector<std::vector<ServedPrinter>> shares(loops);
    for (std::size_t p = 0; p < printers.size(); ++p) {
        shares[p % loops].push_back(printers[p]);
    }
    std::vector<std::unique_ptr<ServingLoop>> others;
    std::vector<std::thread> threads;
    std::vector<int> statuses(loops, tools::kExitOk);
    std::vector<ServedPrinter> own = std::move(shares[0]);
    for (std::size_t l = 1; l < loops; ++l) {
        const std::vector<ServedPrinter> &part = shares[l];
        others.push_back(std::make_unique<ServingLoop>(part, options, budget, endFd));
        try {
            threads.emplace_back([&loop = *others.back(), &status = statuses[threads.size() + 1]] {
                status = loop.Run();
            });
        } catch (const std::system_error &) {
            others.pop_back();
            own.insert(own.end(), part.begin(), part.end());
        }
    }
    ServingLoop first(own, options, budget, endFd);
    statuses[0] = first.Run();
    for (std::thread &thread : threads) {
        thread.join();
    }
    close(endFd);
    return *std::max_element(statuses.begin(), statuses.end());
}

} // namespace quillor::sim
