// Reading and writing single customized setting values.
#pragma once

#include "mode_change_engine.h"

namespace quillor {

class CCustValueBaseEngine : public CModeChangeEngine {
public:
    using CModeChangeEngine::CModeChangeEngine;
};

} // namespace quillor
