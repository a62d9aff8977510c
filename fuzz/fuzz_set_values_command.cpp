// BuildSetValuesCommand with items and a capacity taken from the input, into a
// heap buffer of exactly that capacity. On success the command decodes back to
// the items and is 6 + 3 * count bytes long, and the bytes behind it keep
// their values; on failure neither the buffer nor the length changes; the list
// never changes.
//
// Input: byte 0, a signed difference between the capacity and the command's
// size; byte 1 of FF, a count around the largest (21840 to 21847 from byte 2)
// made by repeating the input's items, and otherwise the input's items once
// each; byte 3, what the buffer holds before the build; the rest, items of 3
// bytes: setting, low and high byte of the value.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "commands/vorn_custum_value.h"

namespace {

using quillor::BuildCode;
using quillor::CustValueItem;
using quillor::fuzz::Require;

constexpr std::size_t kLayoutBytes = 4;
constexpr std::uint32_t kMaxItems = 21844;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kLayoutBytes) {
        return 0;
    }
    const auto difference = static_cast<std::int8_t>(data[0]);
    const bool aroundTheLargest = data[1] == 0xFF;
    const std::uint8_t fill = data[3];

    std::vector<CustValueItem> given;
    for (std::size_t at = kLayoutBytes; at + 3 <= size; at += 3) {
        given.push_back({data[at], static_cast<std::uint16_t>(data[at + 1] | data[at + 2] << 8)});
    }
    std::vector<CustValueItem> items;
    if (aroundTheLargest && !given.empty()) {
        const std::size_t count = kMaxItems - 4 + data[2] % 8;
        for (std::size_t i = 0; i < count; ++i) {
            items.push_back(given[i % given.size()]);
        }
    } else {
        items = given;
    }

    quillor::CustValueList list;
    for (const CustValueItem &item : items) {
        if (!list.Append(item)) {
            return 0; // out of memory: not the builder's concern
        }
    }

    const std::uint32_t count = static_cast<std::uint32_t>(items.size());
    const std::int64_t wanted = 6 + 3 * std::int64_t{count} + difference;
    const std::uint32_t capacity = wanted < 0 ? 0 : static_cast<std::uint32_t>(wanted);
    std::vector<std::uint8_t> before(capacity, fill);
    const quillor::fuzz::ExactCopy buffer(before.data(), before.size());
    auto *out = const_cast<std::uint8_t *>(buffer.data());
    std::uint32_t len = capacity;

    const quillor::CVornCustumValue builder;
    Require(builder.BuildSetValuesCommand(nullptr, out, &len) == quillor::kBuildBadArgument &&
                builder.BuildSetValuesCommand(&list, nullptr, &len) == quillor::kBuildBadArgument &&
                builder.BuildSetValuesCommand(&list, out, nullptr) == quillor::kBuildBadArgument,
            "a null argument is a bad argument");
    Require(len == capacity && std::equal(before.begin(), before.end(), out),
            "a null argument changes nothing");

    const BuildCode code = builder.BuildSetValuesCommand(&list, out, &len);

    BuildCode expected = quillor::kBuildOk;
    if (count == 0) {
        expected = quillor::kBuildBadArgument;
    } else if (count > kMaxItems) {
        expected = quillor::kBuildTooManyItems;
    } else if (capacity < 6 + 3 * count) {
        expected = quillor::kBuildBufferTooSmall;
    }
    Require(code == expected, "the result follows from the count and the capacity");

    Require(list.Count() == count, "the list keeps its count");
    for (std::uint32_t i = 0; i < count; ++i) {
        Require(list.At(i).bySetting == items[i].bySetting && list.At(i).wValue == items[i].wValue,
                "the list keeps its items");
    }

    if (code != quillor::kBuildOk) {
        Require(len == capacity, "a failure leaves the length");
        Require(std::equal(before.begin(), before.end(), out), "a failure leaves the buffer");
        return 0;
    }
    Require(len == 6 + 3 * count, "the command is 6 + 3 * count bytes");
    const std::uint32_t parameterLength = 3 * count + 1;
    Require(out[0] == 0x1D && out[1] == 0x28 && out[2] == 0x45 &&
                out[3] == (parameterLength & 0xFF) && out[4] == (parameterLength >> 8) &&
                out[5] == 0x05,
            "GS ( E, the parameter length, fn 5");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *at = out + 6 + 3 * i;
        Require(at[0] == items[i].bySetting && (at[1] | at[2] << 8) == items[i].wValue,
                "the command carries the items in list order");
    }
    Require(std::equal(before.begin() + len, before.end(), out + len),
            "the bytes behind the command keep their values");
    return 0;
}
