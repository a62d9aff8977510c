/*
 * print-font-settings: a small Quillor host. It connects to a printer over
 * TCP, reads the four font settings with GetFontSetting and prints them, one
 * per line:
 *
 *   print-font-settings [--progress] HOST PORT
 *
 * --progress shows the library's progress reports on stderr. Exit status: 0
 * when all four values were read; 1 when anything failed, after a one-line
 * message on stderr; 2 for a wrong command line.
 */
#include <Quillor.h>

#include "tcp.h"

#include <stdio.h>
#include <string.h>

static const char program[] = "print-font-settings";

/* How long one read or write waits for the printer when the library leaves
 * the wait to the port (QUILLOR_PORT_WAIT_DEFAULT, which it always does). A
 * read that times out with nothing received is tried again, at most 16 times
 * in all, so a silent printer is given up on after about 16 of these. */
#define PORT_WAIT_MS 500

/* The library hands neither the port's handle nor its table to the port
 * functions, so each set of port functions serves one port. This program has
 * one port: the connection below. */
static TcpConnection *printer;

static int32_t port_wait(int32_t timeout) { return timeout < 0 ? PORT_WAIT_MS : timeout; }

static uint32_t port_status(TcpResult result)
{
    switch (result) {
    case TCP_DONE:
        return QUILLOR_PORT_OK;
    case TCP_TIMED_OUT:
        return QUILLOR_PORT_TIMEOUT;
    case TCP_CLOSED:
        return QUILLOR_PORT_CLOSED;
    case TCP_FAILED:
        break;
    }
    return QUILLOR_PORT_IO_ERROR;
}

static uint32_t QUILLOR_CALL port_read(uint8_t *buffer, uint32_t capacity, uint32_t *count,
                                       int32_t timeout)
{
    /* A timeout with some bytes counted is fine: the library keeps them. */
    return port_status(tcp_receive(printer, buffer, capacity, count, port_wait(timeout)));
}

static uint32_t QUILLOR_CALL port_write(const uint8_t *data, uint32_t length, uint32_t *count,
                                        int32_t timeout)
{
    TcpResult result = tcp_send(printer, data, length, count, port_wait(timeout));
    /* A printer that takes nothing for a whole wait is busy: the library
     * waits 500 ms and writes again, up to five times in a row. */
    return result == TCP_TIMED_OUT ? QUILLOR_PORT_BUSY : port_status(result);
}

static uint32_t QUILLOR_CALL port_prepare(void)
{
    /* Late bytes of an earlier answer would be taken for the answer to the
     * command that follows: drop them. */
    return port_status(tcp_discard_input(printer));
}

static int32_t QUILLOR_CALL show_progress(int32_t percent, void *user_data)
{
    fprintf((FILE *)user_data, "%s: reading the settings, %d%%\n", program, (int)percent);
    return 0;
}

/* What a failed call means to the person at the printer. */
static const char *result_text(int32_t result)
{
    switch (result) {
    case QUILLOR_ERR_NO_MEMORY:
        return "out of memory";
    case QUILLOR_ERR_DEVICE:
        return "the printer refused the request or stayed busy; check it for errors and try again";
    case QUILLOR_ERR_PORT_IO:
        return "the connection to the printer failed";
    case QUILLOR_ERR_TIMEOUT:
        return "the printer did not answer; check that it is on and connected";
    case QUILLOR_ERR_MALFORMED_REPLY:
        return "the printer's answer could not be understood; is this the right printer?";
    case QUILLOR_ERR_PORT:
        return "the port is not open or does not keep the port contract";
    default:
        return "an internal error; please report it";
    }
}

static int read_and_print(int with_progress)
{
    PortTable table;
    memset(&table, 0, sizeof table);
    table.hPort = printer; /* the library only tests it for null */
    table.pfnRead = port_read;
    table.pfnWrite = port_write;
    table.pfnPrepare = port_prepare;

    QuillorHandle engine = Initialize(&table);
    if (engine == NULL) {
        fprintf(stderr, "%s: cannot create a Quillor engine: out of memory\n", program);
        return 1;
    }
    if (with_progress) {
        int32_t registered = RegisterCallback(engine, show_progress, stderr);
        if (registered != QUILLOR_OK) {
            fprintf(stderr, "%s: cannot register for progress reports (%d)\n", program,
                    (int)registered);
            Finalize(&engine);
            return 1;
        }
    }

    FontSetting setting;
    memset(&setting, 0, sizeof setting);
    setting.dwValidMask = QUILLOR_VALID_ALL;
    int32_t result = GetFontSetting(engine, &setting);
    Finalize(&engine);

    if (result != QUILLOR_OK) {
        const char *detail = tcp_error(printer);
        fprintf(stderr, "%s: cannot read the settings (%d): %s%s%s\n", program, (int)result,
                result_text(result), detail[0] != '\0' ? ": " : "", detail);
        return 1;
    }
    printf("setting 111: %u\n", (unsigned)setting.wSetting111);
    printf("setting 112: %u\n", (unsigned)setting.wSetting112);
    printf("setting 8: %u\n", (unsigned)setting.wSetting8);
    printf("setting 9: %u\n", (unsigned)setting.wSetting9);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: cannot write the settings to standard output\n", program);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    int with_progress = argc > 1 && strcmp(argv[1], "--progress") == 0;
    if (argc != 3 + with_progress) {
        fprintf(stderr, "usage: %s [--progress] HOST PORT\n", program);
        return 2;
    }
    const char *host = argv[1 + with_progress];
    const char *port = argv[2 + with_progress];

    char error[256];
    if (tcp_startup(error, sizeof error) != 0) {
        fprintf(stderr, "%s: cannot start the socket layer: %s\n", program, error);
        return 1;
    }
    printer = tcp_connect(host, port, error, sizeof error);
    if (printer == NULL) {
        fprintf(stderr, "%s: cannot connect to %s port %s: %s\n", program, host, port, error);
        tcp_shutdown();
        return 1;
    }
    int status = read_and_print(with_progress);
    tcp_close(printer);
    tcp_shutdown();
    return status;
}
