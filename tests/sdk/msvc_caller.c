/*
 * A caller built the way MSVC builds one: compiled for the MSVC ABI (x86 or
 * x64) and linked with an MSVC-compatible linker against Quillor.lib alone,
 * without a C runtime. Every export is called once, through its declaration
 * in Quillor.h (__stdcall on x86); the exit status names the first call that
 * went wrong (0 when none did).
 */
#include <Quillor.h>

static PortTable port; /* hPort stays 0: the port is not open */
static FontSetting setting;
static TestPrintOptions options;
static int reports;
static int port_calls;

/* A port that is not open is never called. */
static uint32_t QUILLOR_CALL port_read(uint8_t *buffer, uint32_t capacity, uint32_t *count,
                                       int32_t timeout)
{
    (void)buffer;
    (void)capacity;
    (void)count;
    (void)timeout;
    ++port_calls;
    return QUILLOR_PORT_IO_ERROR;
}

static uint32_t QUILLOR_CALL port_write(const uint8_t *data, uint32_t length, uint32_t *count,
                                        int32_t timeout)
{
    (void)data;
    (void)length;
    (void)count;
    (void)timeout;
    ++port_calls;
    return QUILLOR_PORT_IO_ERROR;
}

static uint32_t QUILLOR_CALL port_prepare(void)
{
    ++port_calls;
    return QUILLOR_PORT_IO_ERROR;
}

static int32_t QUILLOR_CALL count_report(int32_t percent, void *user_data)
{
    (void)percent;
    ++*(int *)user_data;
    return 0;
}

int caller_main(void)
{
    port.pfnRead = port_read;
    port.pfnWrite = port_write;
    port.pfnPrepare = port_prepare;
    QuillorHandle engine = Initialize(&port);
    if (engine == 0) {
        return 10;
    }
    if (RegisterCallback(engine, count_report, &reports) != QUILLOR_OK) {
        return 11;
    }
    /* Nothing is sent to a port that is not open; progress 0 to 100 still comes. */
    setting.dwValidMask = QUILLOR_VALID_ALL;
    if (GetFontSetting(engine, &setting) != QUILLOR_ERR_PORT || reports != 5) {
        return 12;
    }
    setting.dwValidMask = 0;
    if (SetFontSetting(engine, &setting) != QUILLOR_ERR_INVALID_PARAMETER) {
        return 13;
    }
    if (TestPrint(engine, &options) != QUILLOR_ERR_PORT) {
        return 14;
    }
    if (UnregisterCallback(engine) != QUILLOR_OK) {
        return 15;
    }
    Finalize(&engine);
    if (engine != 0) {
        return 16;
    }
    return port_calls == 0 ? 0 : 17;
}
