/* The load of many hosts on one virtual printer process: one TCP connection
 * to each address of a file ("HOST:PORT" a line, IPv4), each making value
 * exchanges one after the other (a request of setting 111, its reply read to
 * the closing NUL and checked) for as long as asked, spread over a few
 * threads with an epoll loop each. Prints the exchanges a second of the
 * timed part, after a warm-up of half a second.
 *
 *   quillor_sim_load ADDRESSES SECONDS [THREADS]
 *
 * Exit status 0 when every connection made exchanges and every reply was a
 * value reply; 1 otherwise, with a line on stderr saying what failed. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Main opens all sockets, cuts the connection array into contiguous slices and gives each slice to
   one Run thread. Run sends the first request on each of its connections; from then on OnReadable
   drives the traffic, since a complete reply triggers the next request. A connection therefore has
   at most one request outstanding. Threads write only to their own worker and slice, so no lock is
   needed, and main reads counters and errors only after joining. */
#define MAX_CONNECTIONS 20000
#define MAX_THREADS 16
#define WARM_UP_NS 500000000LL

static const unsigned char kRequest[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 111};

/* Zeroed by calloc. Between replies have is 0; during one it is the number of bytes already stored
   in reply. */
struct connection {
    int fd;
    unsigned char reply[64];
    size_t have;
    long long exchanges; /* in the timed part */
};

/* One thread's slice of the shared connection array. The first failure ends the thread, and with
   it the traffic on the whole slice. */
struct worker {
    struct connection *connections;
    int count;
    long long endNs;
    long long startNs;
    int failed;
    char error[160];
};

static struct sockaddr_in g_addresses[MAX_CONNECTIONS];

static long long NowNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Formats errno beside what, so a caller whose failure is not a system error sets errno to 0
   first, which prints "-". The constant -1 lets callers return the result directly. */
static int Fail(struct worker *w, const char *what)
{
    snprintf(w->error, sizeof w->error, "%s: %s", what, errno != 0 ? strerror(errno) : "-");
    w->failed = 1;
    return -1;
}

static int SendRequest(struct worker *w, struct connection *c)
{
    /* MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
       would end the whole process. */
    ssize_t sent = send(c->fd, kRequest, sizeof kRequest, MSG_NOSIGNAL);
    if (sent != (ssize_t)sizeof kRequest) {
        return Fail(w, "send");
    }
    return 0;
}

/* Reads what is there; on a whole reply checks it, counts it and sends the
 * next request. */
static int OnReadable(struct worker *w, struct connection *c, long long now)
{
    /* There is always room here, because a full buffer without a closing NUL fails below. A
       zero-length recv would return 0 and look like a closed connection. */
    ssize_t got = recv(c->fd, c->reply + c->have, sizeof c->reply - c->have, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    if (got <= 0) {
        /* An orderly close by the peer sets no errno, so one is supplied for the message. */
        errno = got == 0 ? ECONNRESET : errno;
        return Fail(w, "recv");
    }
    c->have += (size_t)got;
    /* Looking at the last byte is enough because no second reply can follow before the next
       request. If 5 bytes of an 8-byte reply arrive, have stays 5 and the next call appends the
       other 3. */
    if (c->reply[c->have - 1] != 0x00) {
        if (c->have == sizeof c->reply) {
            errno = 0;
            return Fail(w, "a reply longer than a value reply");
        }
        return 0;
    }
    /* 37 27 "111" 1F value 00 */
    if (c->have < 8 || c->reply[0] != 0x37 || c->reply[1] != 0x27 ||
        memcmp(c->reply + 2, "111\x1F", 4) != 0) {
        errno = 0;
        return Fail(w, "not a value reply of setting 111");
    }
    /* Emptied before sending, so that the next reply starts at index 0 where the header check
       expects it. */
    c->have = 0;
    /* Replies that arrive during the warm-up are checked like the others but not counted. */
    if (now >= w->startNs) {
        ++c->exchanges;
    }
    return SendRequest(w, c);
}

static void *Run(void *argument)
{
    struct worker *w = argument;
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) {
        Fail(w, "epoll_create1");
        return NULL;
    }
    for (int i = 0; i < w->count; ++i) {
        struct epoll_event event = {.events = EPOLLIN, .data.ptr = &w->connections[i]};
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, w->connections[i].fd, &event) != 0) {
            Fail(w, "epoll_ctl");
            close(epoll);
            return NULL;
        }
        /* Without this first request no reply would ever arrive and the loop below would only
           wait. */
        if (SendRequest(w, &w->connections[i]) != 0) {
            close(epoll);
            return NULL;
        }
    }
    /* Registration is level-triggered, so connections beyond 256 ready ones, or with bytes left
       unread, are reported again by the next wait. */
    struct epoll_event events[256];
    for (;;) {
        long long now = NowNs();
        if (now >= w->endNs) {
            break;
        }
        /* The division rounds down, so 1 is added: with 0.4 ms left the timeout is 1 ms, not 0,
           which would spin until the end. */
        int ready = epoll_wait(epoll, events, 256, (int)((w->endNs - now) / 1000000) + 1);
        if (ready < 0 && errno != EINTR) {
            Fail(w, "epoll_wait");
            break;
        }
        /* One clock reading serves the whole batch. After EINTR ready is -1, so the batch loop is
           skipped and the timeout is worked out afresh. */
        now = NowNs();
        for (int i = 0; i < ready && now < w->endNs; ++i) {
            if (OnReadable(w, events[i].data.ptr, now) != 0) {
                close(epoll);
                return NULL;
            }
        }
    }
    close(epoll);
    return NULL;
}

/* Returns the number of addresses stored, or -1 after printing the reason. Lines without a colon
   are skipped, and atoi stops at the newline behind the port. */
static int ReadAddresses(const char *path)
{
    FILE *file = fopen(path, "r");
    if (file == NULL) {
        fprintf(stderr, "quillor_sim_load: %s: %s\n", path, strerror(errno));
        return -1;
    }
    char line[128];
    int count = 0;
    while (fgets(line, sizeof line, file) != NULL && count < MAX_CONNECTIONS) {
        char *colon = strrchr(line, ':');
        if (colon == NULL) {
            continue;
        }
        *colon = '\0';
        memset(&g_addresses[count], 0, sizeof g_addresses[count]);
        g_addresses[count].sin_family = AF_INET;
        g_addresses[count].sin_port = htons((uint16_t)atoi(colon + 1));
        if (inet_pton(AF_INET, line, &g_addresses[count].sin_addr) != 1) {
            fprintf(stderr, "quillor_sim_load: %s: not an IPv4 address: %s\n", path, line);
            fclose(file);
            return -1;
        }
        ++count;
    }
    fclose(file);
    return count;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: quillor_sim_load ADDRESSES SECONDS [THREADS]\n");
        return 2;
    }
    int count = ReadAddresses(argv[1]);
    double seconds = atof(argv[2]);
    int threads = argc == 4 ? atoi(argv[3]) : 4;
    if (count <= 0 || seconds <= 0 || threads < 1 || threads > MAX_THREADS) {
        fprintf(stderr,
                "quillor_sim_load: give a file of addresses, SECONDS > 0 and 1 to %d "
                "threads\n",
                MAX_THREADS);
        return 2;
    }
    struct connection *connections = calloc((size_t)count, sizeof *connections);
    if (connections == NULL) {
        fprintf(stderr, "quillor_sim_load: out of memory\n");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        if (fd < 0 || connect(fd, (struct sockaddr *)&g_addresses[i], sizeof g_addresses[i]) != 0) {
            fprintf(stderr, "quillor_sim_load: connection %d: %s\n", i + 1, strerror(errno));
            return 1;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        connections[i].fd = fd;
    }
    /* The clock starts once every connection is open, so connecting takes nothing from the warm-up
       or the timed part. */
    long long start = NowNs() + WARM_UP_NS;
    long long end = start + (long long)(seconds * 1e9);
    struct worker workers[MAX_THREADS];
    pthread_t ids[MAX_THREADS];
    /* Rounded up, so fewer threads than asked may start: 5 connections on 4 threads give slices of
       2, 2 and 1, and started ends at 3. */
    int per = (count + threads - 1) / threads;
    int started = 0;
    for (int t = 0; t < threads && t * per < count; ++t) {
        /* Members not named here become zero, so failed starts clear. */
        workers[t] = (struct worker){.connections = connections + t * per,
                                     .count = count - t * per < per ? count - t * per : per,
                                     .startNs = start,
                                     .endNs = end};
        if (pthread_create(&ids[t], NULL, Run, &workers[t]) != 0) {
            fprintf(stderr, "quillor_sim_load: cannot start a thread\n");
            return 1;
        }
        ++started;
    }
    int status = 0;
    for (int t = 0; t < started; ++t) {
        pthread_join(ids[t], NULL);
        if (workers[t].failed) {
            fprintf(stderr, "quillor_sim_load: %s\n", workers[t].error);
            status = 1;
        }
    }
    long long total = 0;
    int idle = 0;
    for (int i = 0; i < count; ++i) {
        total += connections[i].exchanges;
        /* Counts connections without an exchange in the timed part, including those whose thread
           stopped early. */
        idle += connections[i].exchanges == 0;
        close(connections[i].fd);
    }
    free(connections);
    if (idle > 0) {
        fprintf(stderr, "quillor_sim_load: %d of %d connections made no exchange\n", idle, count);
        status = 1;
    }
    printf("%d connections, %lld exchanges in %.2f s: %.0f a second\n", count, total, seconds,
           (double)total / seconds);
    return status;
}
