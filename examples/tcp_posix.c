/* The TCP connection with POSIX sockets. */
#define _POSIX_C_SOURCE 200809L

#include "tcp.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef MSG_NOSIGNAL
/* Where the platform has no such flag, send gets 0 and still compiles. */
#define MSG_NOSIGNAL 0
#endif

/* error starts empty and is overwritten by each failure; a later success leaves the old text in
   place. */
struct TcpConnection {
    int socket;
    char error[128];
};

/* Stores the text of the error and picks the result. EPIPE and ECONNRESET mean that the peer has
   gone, so they count as a closed connection rather than a socket failure. */
static TcpResult failed(TcpConnection *connection, int error)
{
    snprintf(connection->error, sizeof connection->error, "%s", strerror(error));
    return error == EPIPE || error == ECONNRESET ? TCP_CLOSED : TCP_FAILED;
}

/* Waits until the socket is ready for events or wait_ms has passed. */
static TcpResult wait_for(TcpConnection *connection, short events, int32_t wait_ms)
{
    struct pollfd entry;
    entry.fd = connection->socket;
    entry.events = events;
    entry.revents = 0;
    for (;;) {
        int ready = poll(&entry, 1, wait_ms);
        /* poll also reports errors and hang-ups that were not asked for; the send or recv that
           follows then returns the actual condition. */
        if (ready > 0) {
            return TCP_DONE;
        }
        if (ready == 0) {
            return TCP_TIMED_OUT;
        }
        /* A signal that interrupts poll is no failure, so the loop waits again. */
        if (errno != EINTR) {
            return failed(connection, errno);
        }
    }
}

int tcp_startup(char *error, size_t error_size)
{
    (void)error;
    (void)error_size;
    /* POSIX sockets need no setup for the process, so this cannot fail and error stays untouched. */
    return 0;
}

void tcp_shutdown(void) {}

TcpConnection *tcp_connect(const char *host, const char *service, char *error, size_t error_size)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    /* Accepts both IPv4 and IPv6 addresses for the host. */
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *addresses = NULL;
    int lookup = getaddrinfo(host, service, &hints, &addresses);
    if (lookup != 0) {
        /* getaddrinfo returns codes of its own, not errno values, so strerror would give the wrong
           text. */
        snprintf(error, error_size, "%s", gai_strerror(lookup));
        return NULL;
    }

    int fd = -1;
    int last_error = 0;
    /* Tries the addresses in the order of the lookup and keeps the first that connects. If the
       first refuses and the second accepts, fd is the second socket and last_error goes unused; if
       all fail, the last error is reported. */
    for (const struct addrinfo *address = addresses; address != NULL; address = address->ai_next) {
        fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            break;
        }
        /* Saved before close, which may change errno. */
        last_error = errno;
        close(fd);
        /* Marks the socket as gone, so that the check after the loop sees a failure when this was
           the last address. */
        fd = -1;
    }
    freeaddrinfo(addresses);
    if (fd < 0) {
        snprintf(error, error_size, "%s", strerror(last_error));
        return NULL;
    }

    TcpConnection *connection = malloc(sizeof *connection);
    if (connection == NULL) {
        /* No TcpConnection owns the descriptor yet, so it has to be closed here. */
        close(fd);
        snprintf(error, error_size, "out of memory");
        return NULL;
    }
    connection->socket = fd;
    connection->error[0] = '\0';
    /* Commands are short and each waits for its answer: send them at once. */
    int on = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return connection;
}

void tcp_close(TcpConnection *connection)
{
    if (connection != NULL) {
        close(connection->socket);
        free(connection);
    }
}

TcpResult tcp_send(TcpConnection *connection, const uint8_t *data, uint32_t length, uint32_t *sent,
                   int32_t wait_ms)
{
    *sent = 0;
    TcpResult ready = wait_for(connection, POLLOUT, wait_ms);
    if (ready != TCP_DONE) {
        return ready;
    }
    /* send may take fewer bytes than length; *sent tells the caller how many, and the rest is left
       to the caller. */
    ssize_t taken = send(connection->socket, data, length, MSG_NOSIGNAL);
    if (taken < 0) {
        return failed(connection, errno);
    }
    *sent = (uint32_t)taken;
    return TCP_DONE;
}

TcpResult tcp_receive(TcpConnection *connection, uint8_t *buffer, uint32_t capacity,
                      uint32_t *received, int32_t wait_ms)
{
    *received = 0;
    TcpResult ready = wait_for(connection, POLLIN, wait_ms);
    if (ready != TCP_DONE) {
        return ready;
    }
    ssize_t got = recv(connection->socket, buffer, capacity, 0);
    if (got < 0) {
        return failed(connection, errno);
    }
    /* Zero bytes from a readable stream mean an orderly close. errno is not set for it, so the
       text is written here instead of by failed. */
    if (got == 0) {
        snprintf(connection->error, sizeof connection->error, "the printer closed the connection");
        return TCP_CLOSED;
    }
    *received = (uint32_t)got;
    return TCP_DONE;
}

/* The text lives inside the connection: it is valid until tcp_close and changes with the next
   failure. */
const char *tcp_error(const TcpConnection *connection) { return connection->error; }
