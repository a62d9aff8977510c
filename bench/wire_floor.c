/*
 * The end-to-end floor: one process that connects to a printer over TCP and
 * makes the exchange of "quillor get" (the four value requests, each reply
 * read to its closing NUL) or of "quillor test-print --font both" (the seven
 * blocks of the test print), from precomputed bytes, and exits.
 *
 *   wire_floor get|test-print HOST PORT
 *   wire_floor --help      (the process alone: starts, prints its usage, exits)
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const unsigned char kInitialize[] = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B,
                                            0x61, 0x00, 0x1B, 0x21, 0x00};
static const unsigned char kCancelKanji[] = {0x1C, 0x2E};
static const unsigned char kLineFeed[] = {0x0A};
static const unsigned char kCut[] = {0x1D, 0x56, 0x41, 0x00};
static const unsigned char kSettings[] = {111, 112, 8, 9};

static unsigned char g_fontA[531];
static unsigned char g_fontB[531];

/* ESC M font, then the character chart of codes 20h to FFh. */
static void MakeFontBlock(unsigned char *block, unsigned char font)
{
    static const char digits[] = "0123456789abcdef";
    size_t n = 0;
    block[n++] = 0x1B;
    block[n++] = 0x4D;
    block[n++] = font;
    block[n++] = ' ';
    block[n++] = ' ';
    for (int high = 2; high < 16; ++high) {
        block[n++] = ' ';
        block[n++] = (unsigned char)digits[high];
    }
    block[n++] = '\n';
    block[n++] = '\n';
    for (int low = 0; low < 16; ++low) {
        block[n++] = (unsigned char)digits[low];
        block[n++] = ' ';
        for (int high = 2; high < 16; ++high) {
            block[n++] = ' ';
            block[n++] = (unsigned char)(high * 16 + low);
        }
        block[n++] = '\n';
    }
}

static int SendAll(int fd, const unsigned char *data, size_t length)
{
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return -1;
        }
        data += sent;
        length -= (size_t)sent;
    }
    return 0;
}

/* Reads until a chunk ends with NUL, as the library does. */
static int ReadReply(int fd)
{
    unsigned char chunk[128];
    for (;;) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return -1;
        }
        if (chunk[got - 1] == 0x00) {
            return 0;
        }
    }
}

static int Get(int fd)
{
    for (size_t i = 0; i < sizeof kSettings; ++i) {
        const unsigned char request[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, kSettings[i]};
        if (SendAll(fd, request, sizeof request) != 0 || ReadReply(fd) != 0) {
            return -1;
        }
    }
    return 0;
}

static int TestPrintBoth(int fd)
{
    MakeFontBlock(g_fontA, 0x30);
    MakeFontBlock(g_fontB, 0x31);
    const struct {
        const unsigned char *data;
        size_t length;
    } blocks[] = {
        {kInitialize, sizeof kInitialize}, {kCancelKanji, sizeof kCancelKanji},
        {g_fontA, sizeof g_fontA},         {kLineFeed, sizeof kLineFeed},
        {g_fontB, sizeof g_fontB},         {kCut, sizeof kCut},
        {kInitialize, sizeof kInitialize},
    };
    for (size_t i = 0; i < sizeof blocks / sizeof blocks[0]; ++i) {
        if (SendAll(fd, blocks[i].data, blocks[i].length) != 0) {
            return -1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: wire_floor get|test-print HOST PORT\n");
        return 0;
    }
    if (argc != 4 || (strcmp(argv[1], "get") != 0 && strcmp(argv[1], "test-print") != 0)) {
        fprintf(stderr, "usage: wire_floor get|test-print HOST PORT\n");
        return 2;
    }
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[3]));
    if (inet_pton(AF_INET, argv[2], &address.sin_addr) != 1) {
        fprintf(stderr, "wire_floor: bad address %s\n", argv[2]);
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        connect(fd, (const struct sockaddr *)&address, sizeof address) != 0) {
        perror("wire_floor: connect");
        return 1;
    }
    const int failed = strcmp(argv[1], "get") == 0 ? Get(fd) : TestPrintBoth(fd);
    close(fd);
    if (failed) {
        fprintf(stderr, "wire_floor: the exchange failed\n");
        return 1;
    }
    return 0;
}
