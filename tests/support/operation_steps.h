// What the printer receives from each operation and the progress each
// operation reports, written out by hand, and runners of the operations with
// all their values. Usable without GoogleTest.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Quillor.h"

namespace quillor::test {

using Bytes = std::vector<std::uint8_t>;
using Percents = std::vector<std::int32_t>;

inline const Bytes kInitialize = {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00};
inline const Bytes kEnter = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
inline const Bytes kLeave = {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
inline const Bytes kCancelKanji = {0x1C, 0x2E};
inline const Bytes kCut = {0x1D, 0x56, 0x41, 0x00};
inline const Bytes kLineFeed = {0x0A};

inline Bytes Request(std::uint8_t setting) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, setting}; }

// The progress of a whole successful run.
inline const Percents kReadProgress = {0, 25, 50, 75, 100};
inline const Percents kWriteProgress = {0, 10, 30, 80, 100, 100};
inline const Percents kPrintProgress = {0, 10, 20, 50, 90, 100};

// SetFontSetting's progress when it stops: before its first command, at the
// initialisation, at user setting mode's entry, at the values, at the leave
// command.
inline const std::vector<Percents> kWriteProgressOnStop = {
    {0}, {0, 100}, {0, 10, 100}, {0, 10, 30, 100}, {0, 10, 30, 80, 100}};

// The three operations, for tables of cases that run each.
enum class Operation { GetFontSetting, SetFontSetting, TestPrint };

// Each operation with all its values, or both fonts.
inline std::int32_t ReadAll(QuillorHandle engine)
{
    FontSetting setting{0, 0, 0, 0, QUILLOR_VALID_ALL};
    return GetFontSetting(engine, &setting);
}

inline std::int32_t WriteAll(QuillorHandle engine)
{
    FontSetting setting{1, 2, 3, 4, QUILLOR_VALID_ALL};
    return SetFontSetting(engine, &setting);
}

inline std::int32_t Print(QuillorHandle engine, std::int32_t fontA, std::int32_t fontB)
{
    TestPrintOptions options{fontA, fontB};
    return TestPrint(engine, &options);
}

inline std::int32_t PrintBoth(QuillorHandle engine) { return Print(engine, 1, 1); }

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace quillor::test
