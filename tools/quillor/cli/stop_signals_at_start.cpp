// The stop signals are caught before the rest of quillor starts: by the
// first of the program's own static initialisers, before main and before
// every other initialiser of its files (CLI11's, the streams'). A signal that
// comes while quillor starts then ends it with its report and exit status at
// the first check (before the port opens), instead of killing it silently.
// Only the dynamic loader runs before this, and no program can act then.
#include "stop_signals.h"

namespace {

// Priority 101, the first that GCC and MinGW give a program's own code.
__attribute__((constructor(101))) void CatchStopSignalsAtStart()
{
    quillor::cli::CatchStopSignals();
}

} // namespace
