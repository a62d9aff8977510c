// A shared object for LD_PRELOAD that fails chosen system calls of a program
// below its own code, for the tests of how the tools take such failures.
//
//   QUILLOR_FAULT=CALL:ERROR:WHICH[,CALL:ERROR:WHICH...]
//
// CALL: read, write, filewrite (write to a regular file), recv, send, poll,
// connect, socket, accept, fsync, rename, flock, thread (pthread_create),
// new (operator new, counted from main on; in a program with the C++
// runtime linked in, the malloc calls of the program's own code). ERROR: an errno name (EINTR,
// ENOSPC, EIO, EAGAIN, ENOMEM, ECONNREFUSED, EMFILE, ENOLCK, EXDEV), or
// "short": the transfer moves half of what it was asked (at least one byte).
// EINTR is not given to a read or write of a regular file, which does not
// block and which no signal interrupts.
// WHICH: the occurrences of CALL that fail, counted from 1: "3", "2-5",
// "4-" or "*". QUILLOR_FAULT_COUNTS=FILE: at exit, each CALL's count is
// written there, "CALL N" a line, so that a test can fail each occurrence
// in turn.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum Call {
    Read,
    Write,
    FileWrite,
    Recv,
    Send,
    Poll,
    Connect,
    Socket,
    Accept,
    Fsync,
    Rename,
    Flock,
    Thread,
    New,
    kCalls
};
const char *const kCallNames[kCalls] = {"read",   "write",   "filewrite", "recv",   "send",
                                        "poll",   "connect", "socket",    "accept", "fsync",
                                        "rename", "flock",   "thread",    "new"};

constexpr int kShort = -1;
struct Rule {
    bool set = false;
    int error = 0; // errno, or kShort
    unsigned long first = 0;
    unsigned long last = 0; // 0: no end
};

Rule g_rules[kCalls];
std::atomic<unsigned long> g_counts[kCalls];
std::atomic<bool> g_inMain{false};
bool g_parsed = false;

int ErrorNamed(const char *name, std::size_t length)
{
    static const struct {
        const char *name;
        int value;
    } kErrors[] = {{"EINTR", EINTR},   {"ENOSPC", ENOSPC},           {"EIO", EIO},
                   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},           {"ECONNREFUSED", ECONNREFUSED},
                   {"EMFILE", EMFILE}, {"ENOLCK", ENOLCK},           {"EXDEV", EXDEV},
                   {"EACCES", EACCES}, {"ENETUNREACH", ENETUNREACH}, {"short", kShort}};
    for (const auto &each : kErrors) {
        if (std::strlen(each.name) == length && std::strncmp(each.name, name, length) == 0) {
            return each.value;
        }
    }
    return 0;
}

// A malformed rule stops the program at once: a test that meant to inject a
// fault and injected none would pass for the wrong reason.
[[noreturn]] void BadRule(const char *rule)
{
    std::fprintf(stderr, "fault_shim: cannot read the rule \"%s\"\n", rule);
    _exit(125);
}

void ParseRules()
{
    if (g_parsed) {
        return;
    }
    g_parsed = true;
    const char *text = std::getenv("QUILLOR_FAULT");
    if (text == nullptr) {
        return;
    }
    for (const char *rule = text; *rule != '\0';) {
        const char *end = std::strchr(rule, ',');
        if (end == nullptr) {
            end = rule + std::strlen(rule);
        }
        const char *colon1 = static_cast<const char *>(std::memchr(rule, ':', end - rule));
        const char *colon2 =
            colon1 == nullptr
                ? nullptr
                : static_cast<const char *>(std::memchr(colon1 + 1, ':', end - colon1 - 1));
        if (colon2 == nullptr) {
            BadRule(rule);
        }
        int call = -1;
        for (int i = 0; i < kCalls; ++i) {
            if (std::strlen(kCallNames[i]) == static_cast<std::size_t>(colon1 - rule) &&
                std::strncmp(kCallNames[i], rule, colon1 - rule) == 0) {
                call = i;
            }
        }
        Rule parsed;
        parsed.set = true;
        parsed.error = ErrorNamed(colon1 + 1, colon2 - colon1 - 1);
        const char *which = colon2 + 1;
        if (call < 0 || parsed.error == 0) {
            BadRule(rule);
        }
        if (*which == '*') {
            parsed.first = 1;
        } else {
            char *after = nullptr;
            parsed.first = std::strtoul(which, &after, 10);
            parsed.last = parsed.first;
            if (*after == '-') {
                parsed.last = after + 1 == end ? 0 : std::strtoul(after + 1, &after, 10);
                if (parsed.last == 0 && after + 1 != end) {
                    BadRule(rule);
                }
            } else if (after != end || parsed.first == 0) {
                BadRule(rule);
            }
        }
        g_rules[call] = parsed;
        rule = *end == ',' ? end + 1 : end;
    }
}

// Counts the call and returns the rule's error when this occurrence fails,
// 0 when it runs as it is.
int Fault(Call call)
{
    ParseRules();
    const unsigned long n = ++g_counts[call];
    const Rule &rule = g_rules[call];
    if (!rule.set || n < rule.first || (rule.last != 0 && n > rule.last)) {
        return 0;
    }
    return rule.error;
}

void WriteCounts()
{
    const char *path = std::getenv("QUILLOR_FAULT_COUNTS");
    if (path == nullptr) {
        return;
    }
    char text[512];
    int length = 0;
    for (int i = 0; i < kCalls; ++i) {
        length += std::snprintf(text + length, sizeof text - length, "%s %lu\n", kCallNames[i],
                                g_counts[i].load());
    }
    // Through the real calls, uncounted.
    using OpenFn = int (*)(const char *, int, ...);
    using WriteFn = ssize_t (*)(int, const void *, size_t);
    auto realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    auto realWrite = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!realWrite(fd, text, static_cast<size_t>(length));
        close(fd);
    }
}

template <typename Fn> Fn Real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool IsRegularFile(int fd)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t Shortened(std::size_t count) { return count > 1 ? count / 2 : count; }

using MainFn = int (*)(int, char **, char **);
MainFn g_main = nullptr;

// The addresses of the program's own code and data (its loaded segments).
std::uintptr_t g_programStart = 0;
std::uintptr_t g_programEnd = 0;

int NoteProgram(dl_phdr_info *info, std::size_t, void *)
{
    // The first object is the program itself.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        std::uintptr_t end = start + segment.p_memsz;
        g_programStart = g_programStart == 0 ? start : std::min(g_programStart, start);
        g_programEnd = std::max(g_programEnd, end);
    }
    return 1;
}

int CountedMain(int argc, char **argv, char **envp)
{
    dl_iterate_phdr(NoteProgram, nullptr);
    ParseRules();
    std::atexit(WriteCounts);
    g_inMain = true;
    return g_main(argc, argv, envp);
}

} // namespace

extern "C" {

// Runs the program's main through CountedMain, so that allocations are
// counted from main on (the start-up of the C++ runtime is no test's
// business).
int __libc_start_main(MainFn main, int argc, char **argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void *stackEnd)
{
    using StartFn = int (*)(MainFn, int, char **, void (*)(), void (*)(), void (*)(), void *);
    g_main = main;
    return Real<StartFn>("__libc_start_main")(CountedMain, argc, argv, init, fini, rtldFini,
                                              stackEnd);
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static auto real = Real<ssize_t (*)(int, void *, size_t)>("read");
    int fault = Fault(Read);
    if (fault == EINTR && IsRegularFile(fd)) {
        fault = 0; // a regular file's read does not block, and no signal ends it
    }
    if (fault == kShort) {
        return real(fd, buffer, Shortened(count));
    }
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void *data, size_t count)
{
    static auto real = Real<ssize_t (*)(int, const void *, size_t)>("write");
    int fault = Fault(Write);
    const bool regular = IsRegularFile(fd);
    if (fault == EINTR && regular) {
        fault = 0; // as for read
    }
    if (fault == 0 && regular) {
        fault = Fault(FileWrite);
    }
    if (fault == kShort) {
        return real(fd, data, Shortened(count));
    }
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return real(fd, data, count);
}

ssize_t recv(int fd, void *buffer, size_t count, int flags)
{
    static auto real = Real<ssize_t (*)(int, void *, size_t, int)>("recv");
    const int fault = Fault(Recv);
    if (fault == kShort) {
        return real(fd, buffer, Shortened(count), flags);
    }
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return real(fd, buffer, count, flags);
}

ssize_t send(int fd, const void *data, size_t count, int flags)
{
    static auto real = Real<ssize_t (*)(int, const void *, size_t, int)>("send");
    const int fault = Fault(Send);
    if (fault == kShort) {
        return real(fd, data, Shortened(count), flags);
    }
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return real(fd, data, count, flags);
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static auto real = Real<int (*)(struct pollfd *, nfds_t, int)>("poll");
    const int fault = Fault(Poll);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fds, count, timeout);
}

int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask)
{
    static auto real =
        Real<int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *)>("ppoll");
    const int fault = Fault(Poll);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fds, count, timeout, mask);
}

int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    static auto real = Real<int (*)(int, const struct sockaddr *, socklen_t)>("connect");
    const int fault = Fault(Connect);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fd, address, length);
}

int socket(int domain, int type, int protocol)
{
    static auto real = Real<int (*)(int, int, int)>("socket");
    const int fault = Fault(Socket);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(domain, type, protocol);
}

int fsync(int fd)
{
    static auto real = Real<int (*)(int)>("fsync");
    const int fault = Fault(Fsync);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    static auto real = Real<int (*)(int)>("fdatasync");
    const int fault = Fault(Fsync);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fd);
}

int rename(const char *from, const char *to)
{
    static auto real = Real<int (*)(const char *, const char *)>("rename");
    const int fault = Fault(Rename);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(from, to);
}

int flock(int fd, int operation)
{
    static auto real = Real<int (*)(int, int)>("flock");
    const int fault = Fault(Flock);
    if (fault > 0) {
        errno = fault;
        return -1;
    }
    return real(fd, operation);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                   void *argument)
{
    static auto real =
        Real<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>(
            "pthread_create");
    const int fault = Fault(Thread);
    if (fault > 0) {
        return fault;
    }
    return real(thread, attributes, start, argument);
}

} // extern "C"

// Allocation: operator new throws std::bad_alloc on a chosen occurrence
// counted from main on; the nothrow forms return null then.
namespace {

bool NewFails() { return g_inMain && Fault(New) != 0; }

void *Allocate(std::size_t size)
{
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

// A program with the C++ runtime linked in has an operator new of its own,
// which no preloaded one replaces: the malloc that it calls fails instead, a
// call from the program's own code counted as an allocation (a call from the
// operator new above comes from this object, and is counted there).
extern "C" void *__libc_malloc(std::size_t size);

extern "C" void *malloc(std::size_t size)
{
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (g_inMain && caller >= g_programStart && caller < g_programEnd && NewFails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void *operator new(std::size_t size)
{
    if (NewFails()) {
        throw std::bad_alloc();
    }
    return Allocate(size);
}
void *operator new[](std::size_t size)
{
    if (NewFails()) {
        throw std::bad_alloc();
    }
    return Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return NewFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return NewFails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
