// The engine that the exported functions create: the three operations.
#pragma once

#include "cust_value_base_engine.h"

namespace quillor {

class CTarvelEngine final : public CCustValueBaseEngine {
public:
    using CCustValueBaseEngine::CCustValueBaseEngine;
};

} // namespace quillor
