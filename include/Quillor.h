/*
 * Quillor: reads and changes the font-related customized settings of a
 * thermal receipt printer and prints a font sample chart.
 *
 * The library never opens a device. The host opens the printer port, fills a
 * PortTable with the port's handle and three port functions, and passes it to
 * Initialize. Every byte to and from the printer goes through those functions.
 *
 * Calling rules:
 *  - Every export runs to its end on the caller's thread; the library starts
 *    no threads and has no timers.
 *  - The operations of one engine (GetFontSetting, SetFontSetting, TestPrint)
 *    share the port and the reply buffer: call them one at a time per engine.
 *    Separate engines share nothing and may run on separate threads at once.
 *  - RegisterCallback and UnregisterCallback may be called from any thread,
 *    also while an operation runs on another thread (see ProgressCallback).
 *  - Finalize must not overlap anything else on the same engine: no
 *    operation and no registration may run on it meanwhile, and the progress
 *    callback must not call it.
 */
#ifndef QUILLOR_H
#define QUILLOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define QUILLOR_CALL __stdcall
#else
#define QUILLOR_CALL
#endif

/* The library is compiled with hidden visibility; its exports are the
 * default-visible functions. In the Windows DLL the module definition names
 * the exports, and the default visibility keeps them in a link-time
 * optimised link, which would otherwise drop them as unused. */
#if defined(QUILLOR_BUILDING_LIBRARY)
#define QUILLOR_API __attribute__((visibility("default")))
#else
#define QUILLOR_API
#endif

/* The header is C89 and C++98 as well as C11 and C++11: each language's own
 * layout assertion where it has one (C11 _Static_assert, C++11 static_assert,
 * from Visual C++ 2010 on), else a typedef of an array whose size is negative
 * when the condition is false; noexcept from C++11 (Visual C++ 2015) on. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define QUILLOR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QUILLOR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define QUILLOR_PASTE_(a, b) a##b
#define QUILLOR_PASTE(a, b) QUILLOR_PASTE_(a, b)
/* One assertion per line: the typedef is named after the line. */
#define QUILLOR_STATIC_ASSERT(cond, msg)                                                           \
    typedef char QUILLOR_PASTE(quillor_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif

#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1900))
#define QUILLOR_NOEXCEPT noexcept
#else
#define QUILLOR_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * API results. Every export but Initialize and Finalize returns one of these.
 * Keep quillor_result_name() and quillor_result_text() in the tools in step
 * when a value is added.
 * ------------------------------------------------------------------------- */

/* The call succeeded. */
#define QUILLOR_OK 1
/* Reserved: no condition of this library produces it. */
#define QUILLOR_ERR_RESERVED_7 (-7)
/* A command did not fit the buffer offered to its builder: a library bug. */
#define QUILLOR_ERR_BUFFER_TOO_SMALL (-22)
/* Reserved: no condition of this library produces it. */
#define QUILLOR_ERR_RESERVED_24 (-24)
/* Memory could not be allocated, or the port reported 80000004h. */
#define QUILLOR_ERR_NO_MEMORY (-45)
/* The printer refused: no acknowledgement of user setting mode, a reply for
 * another setting, a write still busy after its retries or still taking
 * nothing after five status-0 answers in a row, or a port status from
 * 80000005h to 8000000Ah. */
#define QUILLOR_ERR_DEVICE (-50)
/* The port reported an I/O failure (80000001h or 80000002h). */
#define QUILLOR_ERR_PORT_IO (-60)
/* No reply arrived, or the port reported a timeout on a write or prepare. */
#define QUILLOR_ERR_TIMEOUT (-64)
/* The printer's reply could not be decoded. */
#define QUILLOR_ERR_MALFORMED_REPLY (-9991)
/* Too many values for one set-values command: a library bug. */
#define QUILLOR_ERR_TOO_MANY_ITEMS (-9992)
/* A command the builder does not support: a library bug. */
#define QUILLOR_ERR_UNSUPPORTED (-9995)
/* An invalid argument: for SetFontSetting, no value marked valid. */
#define QUILLOR_ERR_INVALID_PARAMETER (-9997)
/* A required argument was null: a bug in the caller. The engine handle, the
 * record, the callback or its user data, or a function of the PortTable that
 * a step needs, with hPort not null: a send checks pfnPrepare and pfnWrite
 * before its prepare and pfnWrite again before each write, a receive checks
 * pfnRead before each read. */
#define QUILLOR_ERR_NULL_ARGUMENT (-9998)
/* The port is not open (hPort is 0, whatever functions the table holds), or
 * it answered outside its contract: an unknown status, or a read that counts
 * more bytes than it was given room for. (A write that counts more bytes than
 * it was given counts as one that took them all.) */
#define QUILLOR_ERR_PORT (-9999)

/* ---------------------------------------------------------------------------
 * Port statuses: what the host's port functions return.
 * ------------------------------------------------------------------------- */

/* Done: the bytes were read or accepted. */
#define QUILLOR_PORT_OK 0x00000000u
/* The port is not open. The library assumes this itself when hPort is 0. */
#define QUILLOR_PORT_NOT_OPEN 0x80000000u
/* I/O failures of the port itself (result -60). */
#define QUILLOR_PORT_IO_ERROR 0x80000001u
#define QUILLOR_PORT_CLOSED 0x80000002u
/* The wait ran out. On a read, the bytes counted so far are still taken and
 * the library reads again while nothing has arrived; on a write or prepare it
 * gives -64. */
#define QUILLOR_PORT_TIMEOUT 0x80000003u
/* The port ran out of memory (result -45). */
#define QUILLOR_PORT_NO_MEMORY 0x80000004u
/* Device-side failures (result -50). */
#define QUILLOR_PORT_DEVICE_ERROR_5 0x80000005u
#define QUILLOR_PORT_DEVICE_ERROR_6 0x80000006u
/* The printer is busy. A write is retried after 500 ms, at most five times
 * in a row; on a read or prepare it gives -50 at once. */
#define QUILLOR_PORT_BUSY 0x80000007u
#define QUILLOR_PORT_DEVICE_ERROR_8 0x80000008u
#define QUILLOR_PORT_DEVICE_ERROR_9 0x80000009u
#define QUILLOR_PORT_DEVICE_ERROR_A 0x8000000Au

/* The timeout argument that the library passes to every read and write:
 * "the port's own timeout". A port should answer QUILLOR_PORT_TIMEOUT when its
 * own wait runs out rather than block for ever. */
#define QUILLOR_PORT_WAIT_DEFAULT (-1)

/* ---------------------------------------------------------------------------
 * Port functions. Each set of functions serves one port: the library passes
 * neither the handle nor the table to them.
 * ------------------------------------------------------------------------- */

/* Places up to capacity (always 128) bytes of the printer's reply at the start
 * of buffer and stores their number into *count, which the library sets to 0
 * before the call. Never more than capacity: the library treats a larger count
 * as a broken port and fails the receive with QUILLOR_ERR_PORT. */
typedef uint32_t(QUILLOR_CALL *QuillorPortRead)(uint8_t *buffer, uint32_t capacity, uint32_t *count,
                                                int32_t timeout);

/* Sends up to length bytes from data and stores the number accepted into
 * *count, which the library sets to 0 before the call. The library writes the
 * rest at once after QUILLOR_PORT_OK, after 500 ms after QUILLOR_PORT_BUSY,
 * at most five busy answers in a row. A write that answers QUILLOR_PORT_OK
 * but accepts nothing is also followed by a 500 ms wait, at most five such
 * writes in a row. Either limit passed ends the send with QUILLOR_ERR_DEVICE.
 * Every QUILLOR_PORT_OK answer restarts the count of busy answers; every
 * write that accepts a byte restarts the count of writes that take nothing. */
typedef uint32_t(QUILLOR_CALL *QuillorPortWrite)(const uint8_t *data, uint32_t length,
                                                 uint32_t *count, int32_t timeout);

/* Called once at the start of every send, before its first write: the place
 * to drop stale input. A send is one command, or in a test print one chart
 * with its font selection, or the line feed between the two charts (seven
 * sends for a test print of both fonts). QUILLOR_PORT_OK lets the writes
 * begin. */
typedef uint32_t(QUILLOR_CALL *QuillorPortPrepare)(void);

/* The host's record of its open port. The library only reads it, and only the
 * four named fields; the others are the host's. On 32-bit Windows it is 14
 * fields of 32 bits (56 bytes); elsewhere the same fields at pointer width. */
typedef struct PortTable {
    void *hPort; /* 0 (null) means the port is not open */
    uintptr_t adwHostReserved1[8];
    QuillorPortRead pfnRead;
    QuillorPortWrite pfnWrite;
    uintptr_t adwHostReserved2[2];
    QuillorPortPrepare pfnPrepare;
} PortTable;

#if defined(_WIN32) && !defined(_WIN64)
QUILLOR_STATIC_ASSERT(sizeof(PortTable) == 56, "PortTable is 14 fields of 32 bits");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, hPort) == 0, "hPort at offset 0");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnRead) == 36, "pfnRead at offset 36");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnWrite) == 40, "pfnWrite at offset 40");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnPrepare) == 52, "pfnPrepare at offset 52");
#endif
QUILLOR_STATIC_ASSERT(sizeof(PortTable) == 14 * sizeof(void *), "PortTable is 14 fields");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnRead) == 9 * sizeof(void *), "pfnRead is field 9");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnWrite) == 10 * sizeof(void *), "pfnWrite is field 10");
QUILLOR_STATIC_ASSERT(offsetof(PortTable, pfnPrepare) == 13 * sizeof(void *),
                      "pfnPrepare is field 13");

/* ---------------------------------------------------------------------------
 * Progress.
 * ------------------------------------------------------------------------- */

/* Called synchronously on the operation's thread with a percentage from 0 to
 * 100 and the user data registered with it. Its result is ignored.
 *
 * The function and its user data are published together: registrations take
 * the engine's lock one at a time, and each report reads the pair without a
 * lock, again if a registration came between, and calls the function outside
 * any lock. So a report always pairs a function with the user data registered
 * with it, never calls a cleared (null) function, and the callback may itself
 * register or unregister without deadlock.
 *
 * A report reads the pair before it calls, so a registration changed on
 * another thread can still see the earlier function called once more with
 * the earlier user data by a report already under way: keep user data alive
 * until every operation that may report with it has returned. */
typedef int32_t(QUILLOR_CALL *ProgressCallback)(int32_t percent, void *userData);

/* ---------------------------------------------------------------------------
 * Host records.
 * ------------------------------------------------------------------------- */

/* dwValidMask bits: which values take part in GetFontSetting and
 * SetFontSetting. All other bits are ignored. */
#define QUILLOR_VALID_SETTING111 0x00000001u
#define QUILLOR_VALID_SETTING112 0x00000002u
#define QUILLOR_VALID_SETTING8 0x00010000u
#define QUILLOR_VALID_SETTING9 0x00020000u
#define QUILLOR_VALID_ALL 0x00030003u

typedef struct FontSetting {
    uint16_t wSetting111; /* customized setting 111 */
    uint16_t wSetting112; /* customized setting 112 */
    uint16_t wSetting8;   /* customized setting 8 */
    uint16_t wSetting9;   /* customized setting 9 */
    uint32_t dwValidMask; /* QUILLOR_VALID_* bits */
} FontSetting;

QUILLOR_STATIC_ASSERT(sizeof(FontSetting) == 12, "FontSetting is 12 bytes");
QUILLOR_STATIC_ASSERT(offsetof(FontSetting, wSetting111) == 0, "wSetting111 at 0");
QUILLOR_STATIC_ASSERT(offsetof(FontSetting, wSetting112) == 2, "wSetting112 at 2");
QUILLOR_STATIC_ASSERT(offsetof(FontSetting, wSetting8) == 4, "wSetting8 at 4");
QUILLOR_STATIC_ASSERT(offsetof(FontSetting, wSetting9) == 6, "wSetting9 at 6");
QUILLOR_STATIC_ASSERT(offsetof(FontSetting, dwValidMask) == 8, "dwValidMask at 8");

typedef struct TestPrintOptions {
    int32_t bFontA; /* not 0: print the chart in font A */
    int32_t bFontB; /* not 0: print the chart in font B */
} TestPrintOptions;

QUILLOR_STATIC_ASSERT(sizeof(TestPrintOptions) == 8, "TestPrintOptions is 8 bytes");
QUILLOR_STATIC_ASSERT(offsetof(TestPrintOptions, bFontA) == 0, "bFontA at 0");
QUILLOR_STATIC_ASSERT(offsetof(TestPrintOptions, bFontB) == 4, "bFontB at 4");

/* ---------------------------------------------------------------------------
 * Exports.
 * ------------------------------------------------------------------------- */

/* The opaque engine handle. Only null is recognised as "no engine". */
typedef struct QuillorEngine *QuillorHandle;

/* Creates an engine bound to the host's port table, which must stay alive (and
 * its port open) while the engine is used. Calls no port function. Returns
 * null when port is null or memory runs out. */
QUILLOR_API QuillorHandle QUILLOR_CALL Initialize(PortTable *port) QUILLOR_NOEXCEPT;

/* Destroys the engine held in *handle and clears *handle. A null pointer or a
 * null handle does nothing. Calls no port function and no callback. Not while
 * an operation or a registration runs on the engine, nor from its callback. */
QUILLOR_API void QUILLOR_CALL Finalize(QuillorHandle *handle) QUILLOR_NOEXCEPT;

/* Sets the progress callback and its user data, replacing an earlier one.
 * Null handle, callback or user data give QUILLOR_ERR_NULL_ARGUMENT and change
 * nothing. */
QUILLOR_API int32_t QUILLOR_CALL RegisterCallback(QuillorHandle engine, ProgressCallback callback,
                                                  void *userData) QUILLOR_NOEXCEPT;

/* Clears the progress callback; also QUILLOR_OK when none was set. */
QUILLOR_API int32_t QUILLOR_CALL UnregisterCallback(QuillorHandle engine) QUILLOR_NOEXCEPT;

/* Reads the values that setting->dwValidMask marks, in the order 111, 112, 8,
 * 9, each with its own request, and stores each into its field as soon as it
 * is read; fields of failed reads and unmarked fields keep their contents.
 * Every marked value is tried: the result is QUILLOR_OK, or that of the last
 * read that failed. Progress: 0, 25, 50, 75, 100, always all five. */
QUILLOR_API int32_t QUILLOR_CALL GetFontSetting(QuillorHandle engine,
                                                FontSetting *setting) QUILLOR_NOEXCEPT;

/* Writes the values that setting->dwValidMask marks (in the order 8, 9, 111,
 * 112) inside the printer's user setting mode: initialisation, enter (the
 * printer must acknowledge), one set-values command, leave. Stops at the
 * first step that fails; a failure after the acknowledgement leaves the
 * printer in user setting mode. No value marked gives
 * QUILLOR_ERR_INVALID_PARAMETER. The record is never written. Progress: 0,
 * 10, 30, 80, 100, 100 on success. A failure from the initialisation on (its
 * command buffer included) still ends with 100, so 0 and 100 when that first
 * command fails; only 0 when nothing is marked or the values' own list or
 * command cannot be allocated. */
QUILLOR_API int32_t QUILLOR_CALL SetFontSetting(QuillorHandle engine,
                                                FontSetting *setting) QUILLOR_NOEXCEPT;

/* Prints the character chart of codes 20h to FFh in font A and/or font B, as
 * options asks, cuts the paper and initialises the printer again. Only
 * writes. Stops at the first step that fails: the paper is not cut after a
 * failure before the cut, and is cut when only the closing initialisation
 * fails. Progress: 0, 10, 20, 50, 90, 100 on success, nothing after a
 * failure. */
QUILLOR_API int32_t QUILLOR_CALL TestPrint(QuillorHandle engine,
                                           TestPrintOptions *options) QUILLOR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUILLOR_H */
