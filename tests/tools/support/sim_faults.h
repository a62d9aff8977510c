// What the virtual printer's tests in process share: the command that enters
// user setting mode, and a fault set made from one fault by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "virtual_printer.h"

namespace quillor::test {

// GS ( E, function 1: enter user setting mode.
inline const sim::Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};

// The faults with just the one named fault, which must be known.
inline sim::Faults With(const std::string &name, const std::string &value = "")
{
    sim::Faults faults;
    EXPECT_EQ(sim::SetFault(faults, name, value), "");
    return faults;
}

} // namespace quillor::test
