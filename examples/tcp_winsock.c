/* The TCP connection with Winsock. */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 /* getaddrinfo */
#endif
#define WIN32_LEAN_AND_MEAN

#include "tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* error is empty after connecting and keeps the text of the latest failure, even when later calls
   succeed. */
struct TcpConnection {
    SOCKET socket;
    char error[128];
};

/* Writes the system's text for a Winsock error code into text, as a single line without its final
   full stop. */
static void describe(int error, char *text, size_t text_size)
{
    /* Inserts are ignored because no arguments are passed for placeholders in a message. The
       return value is the length without the terminating zero, or 0 when no text was found. */
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                  (DWORD)error, 0, text, (DWORD)text_size, NULL);
    /* System messages end in CR LF; a one-line message wants neither. */
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        /* Cuts one character per round: a message ending in ".\r\n" loses its last three. */
        text[--length] = '\0';
    }
    /* Covers a code without a system text as well as a message that the trimming left empty, so
       the caller gets at least the number. */
    if (length == 0) {
        snprintf(text, text_size, "Winsock error %d", error);
    }
}

static TcpResult failed(TcpConnection *connection, int error)
{
    describe(error, connection->error, sizeof connection->error);
    /* These three codes mean that the connection is no longer usable because it was reset, aborted
       or shut down, so they are reported as closed; other codes are socket failures. */
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ? TCP_CLOSED
                                                                                       : TCP_FAILED;
}

/* Waits until the socket is readable (for_write 0) or writable, or wait_ms
 * has passed. */
static TcpResult wait_for(TcpConnection *connection, int for_write, int32_t wait_ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(connection->socket, &set);
    struct timeval limit;
    /* select takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us, and 0 ms becomes a
       zero limit, which makes select return at once. tcp_discard_input relies on that. */
    limit.tv_sec = wait_ms / 1000;
    limit.tv_usec = (wait_ms % 1000) * 1000;
    /* The first argument of select is ignored by Winsock. */
    int ready = select(0, for_write ? NULL : &set, for_write ? &set : NULL, NULL, &limit);
    if (ready == SOCKET_ERROR) {
        return failed(connection, WSAGetLastError());
    }
    /* select returns 0 when the limit passes with the socket not ready. */
    return ready > 0 ? TCP_DONE : TCP_TIMED_OUT;
}

int tcp_startup(char *error, size_t error_size)
{
    WSADATA data;
    int result = WSAStartup(MAKEWORD(2, 2), &data);
    /* WSAStartup returns its error code directly; WSAGetLastError cannot be used when it fails. */
    if (result != 0) {
        describe(result, error, error_size);
        return 1;
    }
    return 0;
}

/* Balances one successful tcp_startup, so call it after the connection has been closed. */
void tcp_shutdown(void) { WSACleanup(); }

TcpConnection *tcp_connect(const char *host, const char *service, char *error, size_t error_size)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo *addresses = NULL;
    int lookup = getaddrinfo(host, service, &hints, &addresses);
    if (lookup != 0) {
        /* Winsock's getaddrinfo returns Winsock error codes, so describe can turn them into text. */
        describe(lookup, error, error_size);
        return NULL;
    }

    SOCKET fd = INVALID_SOCKET;
    int last_error = 0;
    /* The first address that accepts wins. A failed one leaves its code in last_error, so only the
       last failure is reported when none accepts. */
    for (const struct addrinfo *address = addresses; address != NULL; address = address->ai_next) {
        fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        /* SOCKET is an unsigned type, so a test for a negative value would never be true. */
        if (fd == INVALID_SOCKET) {
            last_error = WSAGetLastError();
            continue;
        }
        if (connect(fd, address->ai_addr, (int)address->ai_addrlen) == 0) {
            break;
        }
        /* Fetched before closesocket, which may replace the thread's last error. */
        last_error = WSAGetLastError();
        closesocket(fd);
        fd = INVALID_SOCKET;
    }
    freeaddrinfo(addresses);
    if (fd == INVALID_SOCKET) {
        describe(last_error, error, error_size);
        return NULL;
    }

    TcpConnection *connection = malloc(sizeof *connection);
    if (connection == NULL) {
        /* The socket has no owner until the connection exists, so it is closed here. */
        closesocket(fd);
        snprintf(error, error_size, "out of memory");
        return NULL;
    }
    connection->socket = fd;
    connection->error[0] = '\0';
    /* Commands are short and each waits for its answer: send them at once. */
    BOOL on = TRUE;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, (int)sizeof on);
    return connection;
}

void tcp_close(TcpConnection *connection)
{
    if (connection != NULL) {
        closesocket(connection->socket);
        free(connection);
    }
}

/* Winsock counts in int: no single call moves more than this. */
static int chunk(uint32_t length) { return length > 0x40000000u ? 0x40000000 : (int)length; }

TcpResult tcp_send(TcpConnection *connection, const uint8_t *data, uint32_t length, uint32_t *sent,
                   int32_t wait_ms)
{
    *sent = 0;
    TcpResult ready = wait_for(connection, 1, wait_ms);
    if (ready != TCP_DONE) {
        return ready;
    }
    /* A request above the limit of chunk is cut, not refused: for 0x50000000 bytes at most
       0x40000000 are taken, and *sent tells the caller where to go on. */
    int taken = send(connection->socket, (const char *)data, chunk(length), 0);
    if (taken == SOCKET_ERROR) {
        return failed(connection, WSAGetLastError());
    }
    *sent = (uint32_t)taken;
    return TCP_DONE;
}

TcpResult tcp_receive(TcpConnection *connection, uint8_t *buffer, uint32_t capacity,
                      uint32_t *received, int32_t wait_ms)
{
    *received = 0;
    TcpResult ready = wait_for(connection, 0, wait_ms);
    if (ready != TCP_DONE) {
        return ready;
    }
    int got = recv(connection->socket, (char *)buffer, chunk(capacity), 0);
    if (got == SOCKET_ERROR) {
        return failed(connection, WSAGetLastError());
    }
    /* An orderly close is no socket error and leaves no code to describe, so the text is set
       directly. */
    if (got == 0) {
        snprintf(connection->error, sizeof connection->error, "the printer closed the connection");
        return TCP_CLOSED;
    }
    *received = (uint32_t)got;
    return TCP_DONE;
}

/* Points into the connection, so the text must not be used after tcp_close. */
const char *tcp_error(const TcpConnection *connection) { return connection->error; }
