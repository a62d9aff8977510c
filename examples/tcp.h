/*
 * A TCP connection to a printer: POSIX sockets (tcp_posix.c) or Winsock
 * (tcp_winsock.c) underneath, and what is the same on both (tcp_common.c).
 */
#ifndef TCP_H
#define TCP_H

#include <stddef.h>
#include <stdint.h>

typedef struct TcpConnection TcpConnection;

typedef enum TcpResult {
    TCP_DONE,      /* bytes were moved, perhaps fewer than asked for */
    TCP_TIMED_OUT, /* the wait ran out with nothing moved */
    TCP_CLOSED,    /* the printer closed the connection */
    TCP_FAILED     /* a socket error; tcp_error() tells which */
} TcpResult;

/* Starts and stops the process's socket layer. On failure, tcp_startup
 * returns non-zero and writes the reason into error. */
int tcp_startup(char *error, size_t error_size);
void tcp_shutdown(void);

/* Connects to host and service (a port number or name). Returns NULL on
 * failure, with the reason in error. */
TcpConnection *tcp_connect(const char *host, const char *service, char *error, size_t error_size);
void tcp_close(TcpConnection *connection);

/* Sends up to length bytes, waiting at most wait_ms for the connection to
 * take any; *sent receives the number taken. */
TcpResult tcp_send(TcpConnection *connection, const uint8_t *data, uint32_t length, uint32_t *sent,
                   int32_t wait_ms);

/* Receives up to capacity bytes, waiting at most wait_ms for the first;
 * *received receives their number. */
TcpResult tcp_receive(TcpConnection *connection, uint8_t *buffer, uint32_t capacity,
                      uint32_t *received, int32_t wait_ms);

/* Reads and drops whatever has arrived and not been read, without waiting. */
TcpResult tcp_discard_input(TcpConnection *connection);

/* The last socket error seen on the connection, as text; "" when none. */
const char *tcp_error(const TcpConnection *connection);

#endif /* TCP_H */
