// Drives GetFontSetting, SetFontSetting and TestPrint through a port whose
// statuses, counts and reply bytes come from the fuzzer's input, and checks
// what the host sees: a documented result, an allowed progress sequence,
// record fields changed only to values that a reply carried, nothing left
// on the heap. Waits are recorded, not slept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Quillor.h"
#include "support/operation_steps.h"
#include "support/recording_platform_control.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborts instead of returning, so the fuzzer sees a broken rule as a crash and keeps the input
// that led to it.
[[noreturn]] void Fail(const char *what)
{
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
}

// Reads the fuzzer's input from the front; past its end, zeros.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    // Once the input runs out the port turns benign: a zero byte makes Status return
    // QUILLOR_PORT_OK, makes Write accept everything and makes Read deliver nothing.
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    bool Empty() const { return m_at >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const std::uint32_t kStatuses[] = {
    0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u, 0x80000005u,
    0x80000006u, 0x80000007u, 0x80000008u, 0x80000009u, 0x8000000Au, 0x8000000Bu,
};

// Mostly success, sometimes any status.
std::uint32_t Status(std::uint8_t byte)
{
    // Bytes 0 to 159 succeed; the other 96 pick from the table by remainder, so 160 gives index
    // 160 % 12 = 4, which is 0x80000004.
    return byte < 160 ? QUILLOR_PORT_OK : kStatuses[byte % (sizeof kStatuses / sizeof *kStatuses)];
}

// What the port callbacks share during one Run. The input pointer is borrowed and must be set
// before the engine can call any of them.
struct Port {
    Input *input = nullptr;
    std::uint8_t lastRequest = 0; // setting number of the last value request
    // The bytes delivered to the reads behind each value request.
    std::vector<std::pair<std::uint8_t, Bytes>> replies;
    std::size_t calls = 0;
};

// Global because the callbacks get no context argument through which they could find their state.
Port g_port;

std::uint32_t QUILLOR_CALL Prepare()
{
    ++g_port.calls;
    return Status(g_port.input->Byte());
}

// Takes two input bytes a call, first for the count and then for the status. The two are
// independent, so a failing status can come with a full count and a success with none.
std::uint32_t QUILLOR_CALL Write(const std::uint8_t *data, std::uint32_t length,
                                 std::uint32_t *count, std::int32_t)
{
    ++g_port.calls;
    if (length == 0) {
        Fail("a write of nothing");
    }
    volatile std::uint8_t touch = data[length - 1]; // the whole range must be readable
    (void)touch;
    // A seven-byte write of this shape counts as a value request, with the setting number in its
    // last byte. It opens a new reply entry even if the count or status chosen below says the
    // write failed, so a repeated request gets an entry of its own.
    if (length == 7 && data[0] == 0x1D && data[5] == 0x06) {
        g_port.lastRequest = data[6];
        g_port.replies.emplace_back(data[6], Bytes{});
    }
    // For a length of 7: 100 accepts 7, 128 accepts 7 * 128 / 256 = 3, 220 accepts 0 and 250
    // claims 257.
    const std::uint8_t how = g_port.input->Byte();
    // Accept everything, a part, nothing, or claim more than was given.
    const std::uint32_t accepted = how < 128   ? length
                                   : how < 200 ? length * how / 256
                                   : how < 250 ? 0
                                               : length + how;
    *count = accepted;
    return Status(g_port.input->Byte());
}

std::uint32_t QUILLOR_CALL Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                                std::int32_t)
{
    ++g_port.calls;
    if (capacity != 128) {
        Fail("read capacity");
    }
    const std::uint32_t status = Status(g_port.input->Byte());
    // The length runs from 0 to 129. At 129 only 128 bytes are copied, so the buffer is never
    // overrun while the reported count still exceeds the capacity.
    std::uint32_t length = g_port.input->Byte() % 130; // 128 and 129 over-report
    const std::uint32_t copied = length > capacity ? capacity : length;
    Bytes chunk;
    for (std::uint32_t i = 0; i < copied; ++i) {
        chunk.push_back(g_port.input->Byte());
    }
    // An empty vector's data() may be null, which memcpy must not be given even for a size of
    // zero.
    if (!chunk.empty()) {
        std::memcpy(buffer, chunk.data(), chunk.size());
    }
    *count = length;
    // Bytes are credited to the latest value request, whatever status the read returns. A read
    // that claims more than the capacity is left out, so a value stored from it counts in CheckGet
    // as carried by no reply.
    if (!g_port.replies.empty() && length <= capacity) {
        Bytes &reply = g_port.replies.back().second;
        reply.insert(reply.end(), chunk.begin(), chunk.end());
    }
    return status;
}

std::vector<std::int32_t> g_percents;

std::int32_t QUILLOR_CALL Progress(std::int32_t percent, void *)
{
    g_percents.push_back(percent);
    return 0;
}

// Whether bytes hold, at the first 37 27, a well-formed reply for setting
// with exactly value. Written independently of the library's parser.
bool CarriesValue(const Bytes &bytes, unsigned setting, unsigned value)
{
    // Only the first 37 27 is judged: a malformed reply there returns false without looking
    // further. For example, 37 27 "111" 1F "2" 00 carries value 2 for setting 111.
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i - 1] != 0x37 || bytes[i] != 0x27) {
            continue;
        }
        std::size_t at = i + 1;
        auto number = [&](std::uint64_t &out) {
            const std::size_t start = at;
            out = 0;
            while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
                // Stops growing above 1000000, so a long run of digits cannot overflow. A capped
                // number stays above 65535 and so cannot match a 16-bit field.
                out = out > 1000000 ? out : out * 10 + (bytes[at] - '0');
                ++at;
            }
            return at > start;
        };
        std::uint64_t s = 0;
        std::uint64_t v = 0;
        if (!number(s) || at >= bytes.size() || bytes[at] != 0x1F) {
            return false;
        }
        ++at;
        if (!number(v) || at >= bytes.size() || bytes[at] != 0x00) {
            return false;
        }
        return s == setting && v == value;
    }
    return false;
}

// The results that Run accepts, whichever of the three operations gave them.
const std::set<std::int32_t> kResults = {1,   -7,    -22,   -24,   -45,   -50,   -60,
                                         -64, -9991, -9992, -9995, -9997, -9998, -9999};

bool IsPrefix(const std::vector<std::int32_t> &part, const std::vector<std::int32_t> &whole)
{
    // The size test must come first, because std::equal reads as many elements of whole as part
    // has. An empty part counts as a prefix, so Run rejects that case separately.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Judges the record by comparing it with its copy from before the call. The result is not passed
// in: the full read progress is required even when the operation failed.
void CheckGet(const FontSetting &before, const FontSetting &after)
{
    if (g_percents != quillor::test::kReadProgress) {
        Fail("GetFontSetting progress");
    }
    if (after.dwValidMask != before.dwValidMask) {
        Fail("GetFontSetting wrote the mask");
    }
    struct Field {
        std::uint16_t FontSetting::*field;
        std::uint32_t mask;
        unsigned setting;
    };
    // Ties each field to its mask bit and to the setting number that its request carries.
    const Field fields[] = {{&FontSetting::wSetting111, 0x1, 111},
                            {&FontSetting::wSetting112, 0x2, 112},
                            {&FontSetting::wSetting8, 0x10000, 8},
                            {&FontSetting::wSetting9, 0x20000, 9}};
    for (const Field &f : fields) {
        // A field that kept its value passes, since a reply may carry the value already there or
        // may never have come.
        if (after.*f.field == before.*f.field) {
            continue;
        }
        if ((before.dwValidMask & f.mask) == 0) {
            Fail("GetFontSetting changed an unmarked field");
        }
        bool carried = false;
        // One setting may have several entries after repeated requests; a match in any of them is
        // enough.
        for (const auto &[setting, reply] : g_port.replies) {
            carried =
                carried || (setting == f.setting && CarriesValue(reply, f.setting, after.*f.field));
        }
        if (!carried) {
            Fail("GetFontSetting stored a value that no reply carried");
        }
    }
}

void Run(Input &input)
{
    // Port state and percents outlive a call, so both are cleared here; leftovers from an earlier
    // input would make the checks depend on it.
    g_port = Port{};
    g_port.input = &input;
    g_percents.clear();
    PortTable table{};
    static int handle = 0;
    table.hPort = &handle;
    table.pfnPrepare = Prepare;
    table.pfnWrite = Write;
    table.pfnRead = Read;

    QuillorHandle engine = Initialize(&table);
    if (engine == nullptr) {
        // A null engine is accepted only if the planned allocation failure really happened.
        if (!quillor::test::RecordingPlatform::FailureReached()) {
            Fail("Initialize");
        }
        return;
    }
    int userData = 0;
    RegisterCallback(engine, Progress, &userData);

    const std::uint8_t operation = input.Byte() % 3;
    std::int32_t result = 0;
    if (operation == 0) {
        FontSetting record{input.Word(), input.Word(), input.Word(), input.Word(), 0};
        // Copies the word into both halves of the mask, because the field bits lie in both: 0x0001
        // becomes 0x00010001, which marks settings 111 and 8 together.
        record.dwValidMask = static_cast<std::uint32_t>(input.Word()) * 0x10001u;
        const FontSetting before = record;
        result = GetFontSetting(engine, &record);
        CheckGet(before, record);
    } else if (operation == 1) {
        FontSetting record{input.Word(), input.Word(), input.Word(), input.Word(), 0};
        record.dwValidMask = static_cast<std::uint32_t>(input.Word()) * 0x10001u;
        const FontSetting before = record;
        result = SetFontSetting(engine, &record);
        if (std::memcmp(&before, &record, sizeof record) != 0) {
            Fail("SetFontSetting changed the record");
        }
        const bool ok = g_percents == quillor::test::kWriteProgress;
        bool known = ok;
        for (const auto &sequence : quillor::test::kWriteProgressOnStop) {
            known = known || g_percents == sequence;
        }
        // The full write progress must come exactly with QUILLOR_OK; any other result must match
        // one of the stop sequences in full.
        if (!known || ok != (result == QUILLOR_OK)) {
            Fail("SetFontSetting progress");
        }
        // 0x00030003 joins the four field bits of CheckGet. A word of 0x0004 gives 0x00040004,
        // which marks none of them, so the call must be refused.
        if ((before.dwValidMask & 0x00030003u) == 0 && result != QUILLOR_ERR_INVALID_PARAMETER) {
            Fail("SetFontSetting without values");
        }
    } else {
        TestPrintOptions options{static_cast<std::int32_t>(input.Byte() % 3),
                                 static_cast<std::int32_t>(input.Byte() % 3)};
        result = TestPrint(engine, &options);
        const quillor::test::Percents &success = quillor::test::kPrintProgress;
        // A print may stop early but must report at least one percent, and the whole sequence must
        // come exactly with QUILLOR_OK.
        if (!IsPrefix(g_percents, success) || g_percents.empty() ||
            (g_percents == success) != (result == QUILLOR_OK)) {
            Fail("TestPrint progress");
        }
    }
    if (kResults.count(result) == 0) {
        Fail("undocumented result");
    }
    // Has to run before the heap check, which expects no block to be live once the engine is gone.
    Finalize(&engine);
    if (quillor::test::RecordingPlatform::LiveBlocks() != 0) {
        Fail("heap blocks left behind");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An exactly sized copy, so that reading past the input is caught.
    std::uint8_t *copy = static_cast<std::uint8_t *>(std::malloc(size == 0 ? 1 : size));
    std::memcpy(copy, data, size);
    Input input(copy, size);
    quillor::test::RecordingPlatform::Reset();
    // Sometimes one allocation fails as well.
    const std::uint8_t failAt = input.Byte();
    quillor::test::RecordingPlatform::FailAllocation(failAt < 32 ? failAt : 0);
    Run(input);
    std::free(copy);
    return 0;
}
