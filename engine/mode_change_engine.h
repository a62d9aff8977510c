// Entering and leaving the printer's user setting mode.
#pragma once

#include "base_engine.h"

namespace quillor {

class CModeChangeEngine : public CBaseEngine {
public:
    using CBaseEngine::CBaseEngine;
};

} // namespace quillor
