/* A host's translation unit, compiled as each C and C++ language version
 * that hosts are built with: the public header must compile cleanly, and
 * the records must have the layout that the library reads, at this target's
 * width. The checks are arrays of negative size, which every version
 * rejects, so they do not depend on the header's own assertion macro.
 * With QUILLOR_CHECK_FALSE_ASSERTION the header's macro is given a false
 * condition: that compile must fail, or the header's own checks are void. */
#include <Quillor.h>

#define LAYOUT(name, cond) typedef char layout_##name[(cond) ? 1 : -1]

LAYOUT(font_setting_size, sizeof(FontSetting) == 12);
LAYOUT(font_setting_111, offsetof(FontSetting, wSetting111) == 0);
LAYOUT(font_setting_112, offsetof(FontSetting, wSetting112) == 2);
LAYOUT(font_setting_8, offsetof(FontSetting, wSetting8) == 4);
LAYOUT(font_setting_9, offsetof(FontSetting, wSetting9) == 6);
LAYOUT(font_setting_mask, offsetof(FontSetting, dwValidMask) == 8);
LAYOUT(font_setting_mask_width, sizeof(((FontSetting *)0)->dwValidMask) == 4);

LAYOUT(test_print_options_size, sizeof(TestPrintOptions) == 8);
LAYOUT(test_print_options_a, offsetof(TestPrintOptions, bFontA) == 0);
LAYOUT(test_print_options_b, offsetof(TestPrintOptions, bFontB) == 4);

/* Fourteen fields of pointer width: 56 bytes on 32-bit Windows. */
#if defined(_WIN32) && !defined(_WIN64)
#define FIELD 4
#else
#define FIELD 8
#endif
LAYOUT(field_width, sizeof(void *) == FIELD);
LAYOUT(port_table_size, sizeof(PortTable) == 14 * FIELD);
LAYOUT(port_table_handle, offsetof(PortTable, hPort) == 0);
LAYOUT(port_table_read, offsetof(PortTable, pfnRead) == 9 * FIELD);
LAYOUT(port_table_write, offsetof(PortTable, pfnWrite) == 10 * FIELD);
LAYOUT(port_table_prepare, offsetof(PortTable, pfnPrepare) == 13 * FIELD);

/* The results and statuses are the values the library returns. */
LAYOUT(result_ok, QUILLOR_OK == 1);
LAYOUT(result_null, QUILLOR_ERR_NULL_ARGUMENT == -9998);
LAYOUT(status_busy, QUILLOR_PORT_BUSY == 0x80000007u);
LAYOUT(valid_all, QUILLOR_VALID_ALL == 0x00030003u);

#ifdef QUILLOR_CHECK_FALSE_ASSERTION
QUILLOR_STATIC_ASSERT(sizeof(FontSetting) == 13, "a false assertion must not compile");
#endif

/* The exports are declared as a host calls them. */
int quillor_host_declarations(void);
int quillor_host_declarations(void)
{
    QuillorHandle(QUILLOR_CALL * initialize)(PortTable *) = Initialize;
    void(QUILLOR_CALL * finalize)(QuillorHandle *) = Finalize;
    int32_t(QUILLOR_CALL * get)(QuillorHandle, FontSetting *) = GetFontSetting;
    int32_t(QUILLOR_CALL * set)(QuillorHandle, FontSetting *) = SetFontSetting;
    int32_t(QUILLOR_CALL * print)(QuillorHandle, TestPrintOptions *) = TestPrint;
    int32_t(QUILLOR_CALL * reg)(QuillorHandle, ProgressCallback, void *) = RegisterCallback;
    int32_t(QUILLOR_CALL * unreg)(QuillorHandle) = UnregisterCallback;
    return initialize != 0 && finalize != 0 && get != 0 && set != 0 && print != 0 && reg != 0 &&
           unreg != 0;
}
