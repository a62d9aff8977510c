/*
 * Reads the version resource of a DLL or program with the Windows version API
 * and compares it with what the build put there:
 *
 *   version_resource.exe FILE MAJOR.MINOR.PATCH
 *
 * The original file name must be FILE's own name, the file type a DLL's for
 * a .dll and an application's otherwise.
 * Prints every value it read, one line each, and a line for every mismatch.
 * Exit status 0 when everything matches, 1 otherwise.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void expect_text(const char *name, const char *actual, const char *expected)
{
    printf("%s: %s\n", name, actual != NULL ? actual : "(missing)");
    if (actual == NULL || strcmp(actual, expected) != 0) {
        printf("MISMATCH: %s should be \"%s\"\n", name, expected);
        ++failures;
    }
}

static void expect_number(const char *name, DWORD actual, DWORD expected)
{
    printf("%s: %08lx\n", name, (unsigned long)actual);
    if (actual != expected) {
        printf("MISMATCH: %s should be %08lx\n", name, (unsigned long)expected);
        ++failures;
    }
}

/* A value of the first string table that the Translation entry names. */
static const char *string_value(void *info, const char *name)
{
    struct Translation {
        WORD language;
        WORD code_page;
    } *translation = NULL;
    UINT size = 0;
    if (!VerQueryValueA(info, "\\VarFileInfo\\Translation", (void **)&translation, &size) ||
        size < sizeof *translation) {
        return NULL;
    }
    char path[128];
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
             translation->code_page, name);
    char *value = NULL;
    if (!VerQueryValueA(info, path, (void **)&value, &size) || size == 0) {
        return NULL;
    }
    return value;
}

int main(int argc, char **argv)
{
    unsigned major = 0, minor = 0, patch = 0;
    if (argc != 3 || sscanf(argv[2], "%u.%u.%u", &major, &minor, &patch) != 3) {
        fprintf(stderr, "usage: version_resource FILE MAJOR.MINOR.PATCH\n");
        return 2;
    }
    const char *file_name = argv[1];
    for (const char *c = argv[1]; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/' || *c == ':') {
            file_name = c + 1;
        }
    }
    size_t name_length = strlen(file_name);
    DWORD file_type =
        name_length > 4 && _stricmp(file_name + name_length - 4, ".dll") == 0 ? VFT_DLL : VFT_APP;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
    if (size == 0) {
        printf("MISMATCH: %s has no version resource (error %lu)\n", argv[1],
               (unsigned long)GetLastError());
        return 1;
    }
    void *info = malloc(size);
    if (info == NULL) {
        printf("out of memory\n");
        return 1;
    }
    if (!GetFileVersionInfoA(argv[1], 0, size, info)) {
        printf("MISMATCH: cannot read the version resource of %s\n", argv[1]);
        free(info);
        return 1;
    }

    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixed_size = 0;
    if (!VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) || fixed_size < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BDu) {
        printf("MISMATCH: no fixed file information\n");
        ++failures;
    } else {
        DWORD version_ms = MAKELONG(minor, major);
        DWORD version_ls = MAKELONG(0, patch);
        expect_number("file version (high)", fixed->dwFileVersionMS, version_ms);
        expect_number("file version (low)", fixed->dwFileVersionLS, version_ls);
        expect_number("product version (high)", fixed->dwProductVersionMS, version_ms);
        expect_number("product version (low)", fixed->dwProductVersionLS, version_ls);
        expect_number("file type", fixed->dwFileType, file_type);
    }

    char version[32];
    snprintf(version, sizeof version, "%u.%u.%u", major, minor, patch);
    expect_text("ProductName", string_value(info, "ProductName"), "Quillor");
    expect_text("ProductVersion", string_value(info, "ProductVersion"), version);
    expect_text("FileVersion", string_value(info, "FileVersion"), version);
    expect_text("OriginalFilename", string_value(info, "OriginalFilename"), file_name);
    expect_text("LegalCopyright", string_value(info, "LegalCopyright"),
                "Copyright (c) 2026 The Quillor developers");
    free(info);
    return failures == 0 ? 0 : 1;
}
