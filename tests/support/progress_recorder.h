// Collects the progress reports of an engine.
#pragma once

#include <cstdint>
#include <vector>

#include "Quillor.h"

namespace quillor::test {

struct ProgressRecorder {
    std::vector<std::int32_t> percents;

    static std::int32_t QUILLOR_CALL Callback(std::int32_t percent, void *userData)
    {
        static_cast<ProgressRecorder *>(userData)->percents.push_back(percent);
        return 0;
    }
};

} // namespace quillor::test
