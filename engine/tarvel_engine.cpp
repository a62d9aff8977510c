/*
 * Reads and writes the font settings and prints the test page, using the send and read methods
 * inherited from the base engines. Reading and writing are driven by tables whose rows tie a
 * validity bit to a field of FontSetting and a setting number. Reading makes one exchange per
 * marked setting, while writing gathers the marked ones into a single command. The test page is a
 * fixed sequence of commands that stops at the first failure. Progress is reported along the way.
 */
#include "engine/tarvel_engine.h"

#include "commands/cust_value_list.h"
#include "engine/font_sample_chart.h"
#include "platform/heap.h"
#include "engine/result_codes.h"
#include "commands/vorn_partial_cut.h"

namespace quillor {
namespace {

// The member pointer lets one loop fill any of the fields. nProgress is the percentage reported
// once the row is done, so it has to rise from row to row and end at 100.
struct ReadRow {
    std::uint32_t dwMask;
    std::uint16_t FontSetting::*pField;
    std::uint8_t bySetting;
    std::uint32_t nRequestId;
    std::int32_t nProgress;
};

constexpr ReadRow kReadOrder[] = {
    {QUILLOR_VALID_SETTING111, &FontSetting::wSetting111, 111, CVornCustumValue::kRequestSetting111,
     25},
    {QUILLOR_VALID_SETTING112, &FontSetting::wSetting112, 112, CVornCustumValue::kRequestSetting112,
     50},
    {QUILLOR_VALID_SETTING8, &FontSetting::wSetting8, 8, CVornCustumValue::kRequestSetting8, 75},
    {QUILLOR_VALID_SETTING9, &FontSetting::wSetting9, 9, CVornCustumValue::kRequestSetting9, 100},
};

// Has no request id or progress, because the rows only supply items for one shared command.
struct WriteRow {
    std::uint32_t dwMask;
    std::uint16_t FontSetting::*pField;
    std::uint8_t bySetting;
};

// Writing puts settings 8 and 9 first.
constexpr WriteRow kWriteOrder[] = {
    {QUILLOR_VALID_SETTING8, &FontSetting::wSetting8, 8},
    {QUILLOR_VALID_SETTING9, &FontSetting::wSetting9, 9},
    {QUILLOR_VALID_SETTING111, &FontSetting::wSetting111, 111},
    {QUILLOR_VALID_SETTING112, &FontSetting::wSetting112, 112},
};

constexpr std::uint8_t kLineFeed = 0x0A;

} // namespace

CTarvelEngine::~CTarvelEngine() = default;

std::int32_t CTarvelEngine::GetFontSetting(FontSetting *setting) noexcept
{
    if (setting == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    NotifyProgress(0);
    // Every marked value is tried; the last failure is the result.
    std::int32_t result = QUILLOR_OK;
    for (const ReadRow &row : kReadOrder) {
        if ((setting->dwValidMask & row.dwMask) != 0) {
            const std::int32_t read =
                ReadCustValue(row.nRequestId, row.bySetting, &(setting->*row.pField));
            // A later success does not clear an earlier failure: if 111 fails and the other three
            // succeed, the caller still gets the error of 111.
            if (read != QUILLOR_OK) {
                result = read;
            }
        }
        // Reported for unmarked rows too: with only setting 8 marked, the host still sees 25, 50,
        // 75 and 100.
        NotifyProgress(row.nProgress);
    }
    return result;
}

std::int32_t CTarvelEngine::SetFontSetting(const FontSetting *setting) noexcept
{
    if (setting == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    NotifyProgress(0);
    CustValueList items;
    for (const WriteRow &row : kWriteOrder) {
        // The append runs only for a marked row, so an unmarked field is never looked at; a failed
        // append ends the call before anything is sent.
        if ((setting->dwValidMask & row.dwMask) != 0 &&
            !items.Append({row.bySetting, setting->*row.pField})) {
            return QUILLOR_ERR_NO_MEMORY;
        }
    }
    // With none of the four bits set there is nothing to write, and that is an error here, whereas
    // GetFontSetting returns QUILLOR_OK for the same mask.
    if (items.Count() == 0) {
        return QUILLOR_ERR_INVALID_PARAMETER;
    }
    const CVornCustumValue builder;
    const std::uint32_t header = builder.GetCommandSize(CVornCustumValue::kSetValuesHeader);
    if (header == 0) {
        return QUILLOR_ERR_INVALID_PARAMETER;
    }
    // One header plus one item per marked setting: two marked settings need header + 2 *
    // kCustValueItemSize bytes.
    std::uint32_t length = header + kCustValueItemSize * items.Count();
    auto *command = static_cast<std::uint8_t *>(platform::HeapAllocate(length));
    if (command == nullptr) {
        return QUILLOR_ERR_NO_MEMORY;
    }
    // length goes in by address, so the write below uses whatever value the builder leaves in it.
    const BuildCode code = builder.BuildSetValuesCommand(&items, command, &length);
    if (code != kBuildOk) {
        platform::HeapRelease(command);
        return MapBuildResult(code);
    }
    items.Clear();
    const std::int32_t result = WriteCustValues(&builder, command, length);
    // Also after a failed write sequence, so that the host's progress ends.
    NotifyProgress(100);
    platform::HeapRelease(command);
    return result;
}

std::int32_t CTarvelEngine::SendFontSample(const CVornPRNCtrl *builder, std::uint32_t id) noexcept
{
    if (builder == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    return SendBuiltCommand(*builder, id, FontSampleChart.data(), kFontSampleChartSize);
}

std::int32_t CTarvelEngine::TestPrint(const TestPrintOptions *options) noexcept
{
    if (options == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    NotifyProgress(0);
    const CVornPRNCtrl control;
    std::int32_t result = SendCommand(&control, CVornPRNCtrl::kInitialize);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(10);
    result = SendCommand(&control, CVornPRNCtrl::kCancelKanji);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(20);
    if (options->bFontA != 0) {
        result = SendFontSample(&control, CVornPRNCtrl::kSelectFontA);
        if (result != QUILLOR_OK) {
            return result;
        }
    }
    // The steps 50 and 90 are reported whether or not a font was asked for, so a successful run
    // shows the same percentages for any options.
    NotifyProgress(50);
    if (options->bFontB != 0) {
        // The line feed separates the two charts, so it is sent only when both fonts are printed;
        // font B alone starts without it.
        if (options->bFontA != 0) {
            std::uint32_t accepted = 0;
            result = SendData(&kLineFeed, 1, &accepted);
            if (result != QUILLOR_OK) {
                return result;
            }
        }
        result = SendFontSample(&control, CVornPRNCtrl::kSelectFontB);
        if (result != QUILLOR_OK) {
            return result;
        }
    }
    NotifyProgress(90);
    const CVornPartialCut cut;
    result = SendCommand(&cut, CVornPartialCut::kCut);
    if (result != QUILLOR_OK) {
        return result;
    }
    // The command that opened the sequence also closes it. A failure here fails the whole test,
    // although the chart and the cut have already been sent.
    result = SendCommand(&control, CVornPRNCtrl::kInitialize);
    if (result != QUILLOR_OK) {
        return result;
    }
    NotifyProgress(100);
    return QUILLOR_OK;
}

} // namespace quillor
