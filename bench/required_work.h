// "Required": each benchmarked operation as the least code that does the work
// the library's rules fix, and nothing else. The same heap blocks of the same
// sizes are taken and given back in the same order, the same bytes are copied
// into them and written with the same port calls, the replies are read in the
// same 128-byte chunks into a reply block and decoded, and the progress
// callback gets the same reports. What it leaves out is what the rules leave
// free: argument checks that cannot fail here, size tables, result mapping,
// the lock, the layering of the engine.
#pragma once

#include <cstdint>

#include "Quillor.h"

namespace quillor::bench {

struct RequiredHost {
    PortTable table;
    ProgressCallback pfnProgress;
    void *pUserData;
};

// Each returns QUILLOR_OK when the exchange went as on a working printer.
std::int32_t RequiredGetFontSetting(const RequiredHost &host, FontSetting *setting);
std::int32_t RequiredSetFontSetting(const RequiredHost &host, const FontSetting &setting);
std::int32_t RequiredTestPrint(const RequiredHost &host, const TestPrintOptions &options);

// Gives back the reply that this thread's last read kept, as Finalize does.
void RequiredReleaseReply();

} // namespace quillor::bench
