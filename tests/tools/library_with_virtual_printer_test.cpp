// The library itself (libquillor.so) against the virtual printer, through the
// quillor command's bound ports: the library and the printer must agree on
// every byte.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Quillor.h"
#include "forwarding_port.h"
#include "port_slots.h"
#include "sim_port.h"

namespace quillor::test {
namespace {

using cli::PortBinding;
using cli::PortInUse;
using cli::SimPort;

// One virtual printer with an engine of the library bound to it.
struct Rig {
    // GoogleTest's ASSERT macros can't be used in a constructor, so a failed Bind is recorded with
    // EXPECT and the engine stays null.
    explicit Rig(sim::Faults faults = {}, sim::SettingsTable settings = sim::DefaultSettings())
        : port(faults, std::move(settings), "", nullptr)
    {
        std::string error;
        binding = PortBinding::Bind(port, error);
        EXPECT_NE(binding, nullptr) << error;
        if (binding != nullptr) {
            engine = Initialize(binding->Table());
        }
    }
    // The destructor body runs before any member is destroyed, so the engine is finalized while
    // its binding and port still exist.
    ~Rig() { Finalize(&engine); }

    // Members are destroyed in reverse order: the binding made over this port goes first, then the
    // port. Declaring the binding above the port would let it outlive the port it was bound to.
    SimPort port;
    std::unique_ptr<PortBinding> binding;
    QuillorHandle engine = nullptr;
};

TEST(LibraryWithVirtualPrinter, GetReadsTheTable)
{
    sim::SettingsTable settings = sim::DefaultSettings();
    // 65535 is the largest value a 16-bit setting holds, so a reply cut short or read as signed
    // would show. Settings 112 and 8 keep their defaults, 1 and 2, which proves that changed and
    // unchanged entries each land in their own field.
    settings[111] = 65535;
    settings[9] = 1234;
    Rig rig({}, settings);
    FontSetting setting{};
    setting.dwValidMask = QUILLOR_VALID_ALL;
    ASSERT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_OK);
    EXPECT_EQ(setting.wSetting111, 65535);
    EXPECT_EQ(setting.wSetting112, 1);
    EXPECT_EQ(setting.wSetting8, 2);
    EXPECT_EQ(setting.wSetting9, 1234);
    EXPECT_TRUE(rig.port.Complaints().empty());
}

TEST(LibraryWithVirtualPrinter, SetWritesThroughUserSettingModeAndLeavesIt)
{
    Rig rig;
    // The values stand in the order 111, 112, 8, 9, and the mask marks the middle two. So 8 and 9
    // must reach settings 112 and 8, while the unmarked 7 and 10 must leave the defaults 0 and 3
    // in place.
    FontSetting setting{7, 8, 9, 10, QUILLOR_VALID_SETTING112 | QUILLOR_VALID_SETTING8};
    ASSERT_EQ(SetFontSetting(rig.engine, &setting), QUILLOR_OK);
    const sim::SettingsTable &table = rig.port.Printer().Settings();
    EXPECT_EQ(table.at(111), 0); // not marked
    EXPECT_EQ(table.at(112), 8);
    EXPECT_EQ(table.at(8), 9);
    EXPECT_EQ(table.at(9), 3); // not marked
    EXPECT_FALSE(rig.port.Printer().InUserSettingMode());
    EXPECT_TRUE(rig.port.Complaints().empty());
}

TEST(LibraryWithVirtualPrinter, TestPrintPrintsBothChartsOnOnePage)
{
    Rig rig;
    TestPrintOptions options{1, 1};
    ASSERT_EQ(TestPrint(rig.engine, &options), QUILLOR_OK);
    ASSERT_EQ(rig.port.Pages().size(), 1u);
    const sim::Page &page = rig.port.Pages()[0];
    // Two charts of a header, an empty line and 16 rows, with an empty line
    // between them.
    ASSERT_EQ(page.lines.size(), 37u);
    // Three columns for the row label, then 14 column digits with a space between them: 3 + 14 +
    // 13 = 30 characters, the same width as each row checked below.
    std::string header = "   2 3 4 5 6 7 8 9 a b c d e f";
    EXPECT_EQ(std::string(page.lines[0].text.begin(), page.lines[0].text.end()), header);
    EXPECT_EQ(std::string(page.lines[19].text.begin(), page.lines[19].text.end()), header);
    EXPECT_TRUE(page.lines[18].text.empty());
    EXPECT_EQ(page.lines[0].font, 'A');
    EXPECT_EQ(page.lines[17].font, 'A');
    EXPECT_EQ(page.lines[19].font, 'B');
    EXPECT_EQ(page.lines[36].font, 'B');
    // Every code from 20h to FFh once in each chart, behind the row label.
    for (int chart = 0; chart < 2; ++chart) {
        // One counter for each byte value. 16 rows of 14 cells give 224 cells, exactly the number
        // of codes from 20h to FFh, so a count of 1 for each of them leaves no cell for a stray
        // code.
        std::vector<int> seen(256, 0);
        for (int row = 0; row < 16; ++row) {
            const sim::Bytes &text =
                page.lines[static_cast<std::size_t>(chart * 19 + 2 + row)].text;
            ASSERT_EQ(text.size(), 30u);
            // Cells stand at the odd offsets 3, 5, up to 29, with a separator between them. The
            // length check above keeps the last one in range.
            for (std::size_t cell = 3; cell < text.size(); cell += 2) {
                ++seen[text[cell]];
            }
        }
        for (int code = 0x20; code <= 0xFF; ++code) {
            EXPECT_EQ(seen[static_cast<std::size_t>(code)], 1)
                << "chart " << chart << " code " << code;
        }
    }
    EXPECT_TRUE(rig.port.Complaints().empty());
    EXPECT_FALSE(rig.port.Printer().State().kanji);
}

// One fault of the virtual printer with the result expected in each direction. A fault may spoil
// reading and leave writing untouched, or the reverse, so the two results are given separately.
struct FaultCase {
    const char *name;
    const char *fault;
    const char *value;
    std::int32_t getResult; // of reading setting 111 alone
    std::int32_t setResult; // of writing setting 111 alone
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class LibraryFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LibraryFault, GivesItsResult)
{
    sim::Faults faults;
    ASSERT_EQ(sim::SetFault(faults, GetParam().fault, GetParam().value), "");
    {
        // Each direction gets a printer of its own, so a fault that counts commands starts afresh
        // and the read can't use up what the write is meant to hit.
        Rig rig(faults);
        FontSetting setting{};
        setting.dwValidMask = QUILLOR_VALID_SETTING111;
        EXPECT_EQ(GetFontSetting(rig.engine, &setting), GetParam().getResult);
    }
    {
        Rig rig(faults);
        FontSetting setting{42, 0, 0, 0, QUILLOR_VALID_SETTING111};
        EXPECT_EQ(SetFontSetting(rig.engine, &setting), GetParam().setResult);
        // A result of success must mean that 42 arrived, and a failure that the default 0 is still
        // there; the result code alone would not show a half-done write.
        EXPECT_EQ(rig.port.Printer().Settings().at(111),
                  GetParam().setResult == QUILLOR_OK ? 42 : 0);
    }
}

// The name generator uses the name field because GoogleTest allows no hyphen in a test name, which
// rules out fault strings such as "no-reply".
INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryFault,
    ::testing::Values(
        FaultCase{"NoReply", "no-reply", "", QUILLOR_ERR_TIMEOUT, QUILLOR_ERR_TIMEOUT},
        FaultCase{"OtherSetting", "other-setting", "", QUILLOR_ERR_DEVICE, QUILLOR_OK},
        FaultCase{"Garbled", "garbled", "", QUILLOR_ERR_MALFORMED_REPLY, QUILLOR_OK},
        FaultCase{"NoAcknowledgement", "no-ack", "", QUILLOR_OK, QUILLOR_ERR_DEVICE},
        FaultCase{"PartialWrites", "partial", "1", QUILLOR_OK, QUILLOR_OK},
        FaultCase{"DropAtOnce", "drop-after", "0", QUILLOR_ERR_PORT_IO, QUILLOR_ERR_PORT_IO},
        // The initialisation is four commands, entering the mode the fifth:
        // the drop hits the values, after the acknowledgement.
        FaultCase{"DropAtTheValues", "drop-after", "5", QUILLOR_OK, QUILLOR_ERR_PORT_IO}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST(LibraryWithVirtualPrinter, ADropAfterTheAcknowledgementLeavesThePrinterInUserSettingMode)
{
    sim::Faults faults;
    // Five commands get through: four of the initialisation and the one that enters the mode. The
    // connection is gone before the values, so no command to leave the mode can arrive either.
    faults.dropAfter = 5;
    Rig rig(faults);
    FontSetting setting{42, 0, 0, 0, QUILLOR_VALID_SETTING111};
    EXPECT_EQ(SetFontSetting(rig.engine, &setting), QUILLOR_ERR_PORT_IO);
    EXPECT_TRUE(rig.port.Printer().InUserSettingMode());
}

// Six busy answers in a row exhaust the library's five retries.
TEST(LibraryWithVirtualPrinter, BusyBeyondTheRetriesFailsTheWrite)
{
    sim::Faults faults;
    // The first attempt and five retries use up all six busy answers, so the request fails and
    // none is left for the next one. With 5 here the last retry would meet a ready printer.
    faults.busyWrites = 6;
    Rig rig(faults);
    FontSetting setting{};
    setting.dwValidMask = QUILLOR_VALID_SETTING8;
    EXPECT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_ERR_DEVICE);
    // The next request finds the printer ready again.
    EXPECT_EQ(GetFontSetting(rig.engine, &setting), QUILLOR_OK);
    EXPECT_EQ(setting.wSetting8, 2);
}

// ---------------------------------------------------------------------------
// Bound ports: the library gives port functions no context, so each call goes
// to the port that the calling thread has in use.

// Settings that tell printer i from its neighbours.
sim::SettingsTable SettingsOfPrinter(std::size_t i)
{
    sim::SettingsTable settings = sim::DefaultSettings();
    // With up to 1000 printers this gives 1000 to 1999, which fits 16 bits and doesn't overlap the
    // 5000 to 5999 written later, so a value tells both its printer and whether it was read before
    // or after the write.
    settings[111] = static_cast<std::uint16_t>(1000 + i);
    return settings;
}

TEST(BoundPorts, AThousandPortsAtOnceOnManyThreadsEachTalkToTheirOwnPrinter)
{
    constexpr std::size_t kPorts = 1000;
    constexpr std::size_t kThreads = 16;
    // The count covers the bindings of the whole process, so a binding left over from another test
    // would upset the totals below.
    ASSERT_EQ(cli::BoundPorts(), 0u);
    // Held by pointer because a Rig can be neither copied nor moved, and its binding refers to a
    // port that must stay where it is while the vector grows.
    std::vector<std::unique_ptr<Rig>> rigs;
    for (std::size_t i = 0; i < kPorts; ++i) {
        rigs.push_back(std::make_unique<Rig>(sim::Faults{}, SettingsOfPrinter(i)));
        ASSERT_NE(rigs.back()->engine, nullptr);
    }
    EXPECT_EQ(cli::BoundPorts(), kPorts);

    // Every thread takes every kThreads-th printer, in reverse order, so that
    // no port is answered by a neighbour's printer by luck.
    std::vector<std::uint16_t> read(kPorts, 0);
    // Two results for each printer: the read at 2 * i, the write at 2 * i + 1. Both vectors get
    // their full size before the threads start, so threads write to separate elements without a
    // lock.
    std::vector<std::int32_t> results(kPorts * 2, -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (std::size_t k = t; k < kPorts; k += kThreads) {
                // Thread 3, for example, takes k = 3, 19, 35 and so printers 996, 980, 964. Each k
                // belongs to one thread, so no two threads share an engine.
                std::size_t i = kPorts - 1 - k;
                // Must come before the library calls: these printers were bound on the main
                // thread, and this thread would otherwise have no port in use. It lasts until the
                // end of the iteration.
                PortInUse inUse = rigs[i]->binding->Use();
                FontSetting setting{};
                setting.dwValidMask = QUILLOR_VALID_SETTING111;
                results[2 * i] = GetFontSetting(rigs[i]->engine, &setting);
                read[i] = setting.wSetting111;
                FontSetting write{static_cast<std::uint16_t>(5000 + i), 0, 0, 0,
                                  QUILLOR_VALID_SETTING111};
                results[2 * i + 1] = SetFontSetting(rigs[i]->engine, &write);
            }
        });
    }
    for (std::thread &thread : threads) {
        // The checks wait for the joins, after which everything the threads wrote can be read
        // here.
        thread.join();
    }
    for (std::size_t i = 0; i < kPorts; ++i) {
        ASSERT_EQ(results[2 * i], QUILLOR_OK) << "printer " << i;
        ASSERT_EQ(results[2 * i + 1], QUILLOR_OK) << "printer " << i;
        // The read came before the write to the same printer, so it must show the initial value,
        // while the printer's own table shows the new one.
        EXPECT_EQ(read[i], 1000 + i);
        EXPECT_EQ(rigs[i]->port.Printer().Settings().at(111), 5000 + i);
    }
    rigs.clear();
    EXPECT_EQ(cli::BoundPorts(), 0u);
}

TEST(BoundPorts, OneThreadSwitchesBetweenPortsWithUse)
{
    Rig first({}, SettingsOfPrinter(1));
    Rig second({}, SettingsOfPrinter(2));
    // Returning to the first printer shows that using another port in between doesn't disturb an
    // earlier binding.
    for (Rig *rig : {&first, &second, &first}) {
        PortInUse inUse = rig->binding->Use();
        FontSetting setting{};
        setting.dwValidMask = QUILLOR_VALID_SETTING111;
        ASSERT_EQ(GetFontSetting(rig->engine, &setting), QUILLOR_OK);
        EXPECT_EQ(setting.wSetting111, rig == &first ? 1001 : 1002);
    }
}

TEST(BoundPorts, AReleasedPortAnswersNotOpen)
{
    SimPort port({}, sim::DefaultSettings(), "", nullptr);
    std::string error;
    std::unique_ptr<PortBinding> binding = PortBinding::Bind(port, error);
    ASSERT_NE(binding, nullptr);
    // A copy, because the binding's own table may not be read once the binding is gone, while the
    // function pointers are still called then.
    PortTable table = *binding->Table();
    EXPECT_NE(table.hPort, nullptr);
    // Succeeds without Use: binding a port also puts it in use on the thread that binds it.
    EXPECT_EQ(table.pfnPrepare(), QUILLOR_PORT_OK);
    {
        // Still in use on this thread when its binding ends.
        PortInUse inUse = binding->Use();
        binding.reset();
        EXPECT_EQ(table.pfnPrepare(), QUILLOR_PORT_NOT_OPEN);
    }
    // The end of the use, which comes after the end of its binding here, must not bring the
    // released port back.
    EXPECT_EQ(table.pfnPrepare(), QUILLOR_PORT_NOT_OPEN);
}

TEST(BoundPorts, AThreadWithNoPortInUseAnswersNotOpen)
{
    Rig rig;
    PortTable table = *rig.binding->Table();
    // Starts as the opposite of the expected answer, so the check can't pass unless the thread
    // stored a status.
    std::uint32_t status = QUILLOR_PORT_OK;
    std::thread other([&] { status = table.pfnPrepare(); });
    other.join();
    EXPECT_EQ(status, QUILLOR_PORT_NOT_OPEN);
}

// A port whose one call throws instead of answering, over the virtual printer.
class ThrowingPort : public cli::ForwardingPort {
public:
    enum class Call { Prepare, Read, Write };
    // The base class owns the virtual printer that answers the calls that don't throw.
    ThrowingPort(Call call, bool outOfMemory)
        : ForwardingPort(
              std::make_unique<SimPort>(sim::Faults{}, sim::DefaultSettings(), "", nullptr)),
          m_call(call), m_outOfMemory(outOfMemory)
    {
    }
    // Each override throws before it forwards, so the chosen call never reaches the virtual
    // printer, while the other two behave as usual.
    std::uint32_t Prepare() override
    {
        ThrowAt(Call::Prepare);
        return ForwardingPort::Prepare();
    }
    std::uint32_t Read(std::uint8_t *buffer, std::uint32_t capacity, std::uint32_t *count,
                       std::int32_t timeout) override
    {
        ThrowAt(Call::Read);
        return ForwardingPort::Read(buffer, capacity, count, timeout);
    }
    std::uint32_t Write(const std::uint8_t *data, std::uint32_t length, std::uint32_t *count,
                        std::int32_t timeout) override
    {
        ThrowAt(Call::Write);
        return ForwardingPort::Write(data, length, count, timeout);
    }

private:
    void ThrowAt(Call call) const
    {
        if (call != m_call) {
            return;
        }
        if (m_outOfMemory) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("a fault of the port");
    }
    Call m_call;
    bool m_outOfMemory;
};

// No exception of a port reaches the library: memory that ran out in any
// port call is the library's out-of-memory result, any other exception an
// I/O failure.
TEST(BoundPorts, AnExceptionOfAPortCallIsItsStatus)
{
    using Call = ThrowingPort::Call;
    // Reading one setting is enough for all three calls, since it prepares the port, writes a
    // request and reads the reply.
    const struct {
        const char *name;
        Call call;
        bool outOfMemory;
        std::int32_t result;
    } cases[] = {
        {"prepare out of memory", Call::Prepare, true, QUILLOR_ERR_NO_MEMORY},
        {"read out of memory", Call::Read, true, QUILLOR_ERR_NO_MEMORY},
        {"write out of memory", Call::Write, true, QUILLOR_ERR_NO_MEMORY},
        {"prepare throws", Call::Prepare, false, QUILLOR_ERR_PORT_IO},
        {"read throws", Call::Read, false, QUILLOR_ERR_PORT_IO},
        {"write throws", Call::Write, false, QUILLOR_ERR_PORT_IO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingPort port(c.call, c.outOfMemory);
        std::string error;
        std::unique_ptr<PortBinding> binding = PortBinding::Bind(port, error);
        ASSERT_NE(binding, nullptr) << error;
        QuillorHandle engine = Initialize(binding->Table());
        // The engine must exist even for a port whose Prepare throws; the fault is to show up in
        // the request below.
        ASSERT_NE(engine, nullptr);
        FontSetting setting{};
        setting.dwValidMask = QUILLOR_VALID_SETTING111;
        EXPECT_EQ(GetFontSetting(engine, &setting), c.result);
        // Done by hand, as no Rig is used here, and before the binding and the port leave scope.
        Finalize(&engine);
    }
}

} // namespace
} // namespace quillor::test
