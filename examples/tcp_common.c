/* The part of the TCP connection that is the same on every platform. */
#include "tcp.h"

TcpResult tcp_discard_input(TcpConnection *connection)
{
    uint8_t scratch[256];
    for (;;) {
        uint32_t got = 0;
        TcpResult result = tcp_receive(connection, scratch, (uint32_t)sizeof scratch, &got, 0);
        if (result == TCP_TIMED_OUT) {
            return TCP_DONE; /* nothing (more) waiting */
        }
        if (result != TCP_DONE) {
            return result;
        }
    }
}
