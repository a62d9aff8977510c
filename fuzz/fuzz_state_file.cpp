// The virtual printer's state file as the loader reads it: any bytes in the
// file. Nothing throws; a file that is refused leaves the table as it was,
// with a one-line reason that names the file, and an update of it fails and
// leaves the file byte for byte as it was; a file that is taken keeps the
// table's settings (no setting added), reads the same behind a UTF-8 byte
// order mark, and what the printer saves of it, or of an update of one
// setting, loads back to exactly that table.
//
// Input: byte 0, the setting that the update changes (an index into the
// table); bytes 1 and 2, its new value, low byte first; the rest, the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "settings_table.h"
#include "state_file.h"

namespace {

using quillor::fuzz::Require;
using quillor::sim::SettingsTable;

// A folder of this process's own, made once and removed at exit (the text
// outlives the handler that removes it).
const std::string &StateFolder()
{
    static const std::string &folder = *new std::string([] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_state_file.XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "a folder for the state file is made");
        std::atexit([] {
            std::remove((StateFolder() + "/state.json").c_str());
            std::remove((StateFolder() + "/state.json.lock").c_str());
            rmdir(StateFolder().c_str());
        });
        return pattern;
    }());
    return folder;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    Require(file.good(), "the fuzzer's state file is written");
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool SameKeys(const SettingsTable &a, const SettingsTable &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first) {
            return false;
        }
    }
    return true;
}

// Every value of the table changed, so that a load that skips one shows.
SettingsTable Altered(const SettingsTable &table)
{
    SettingsTable altered = table;
    for (auto &[setting, value] : altered) {
        value = static_cast<std::uint16_t>(value ^ 0x5a5a);
    }
    return altered;
}

void RequireLoadsAs(const std::string &path, const SettingsTable &expected, const char *what)
{
    SettingsTable reloaded = Altered(expected);
    Require(quillor::sim::LoadState(path, reloaded).empty(), what);
    Require(reloaded == expected, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3 || size > quillor::sim::kStateFileLimit) {
        return 0;
    }
    const std::string path = StateFolder() + "/state.json";
    const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
    WriteFile(path, text);

    const SettingsTable before = quillor::sim::DefaultSettings();
    SettingsTable loaded = before;
    const std::string error = quillor::sim::LoadState(path, loaded);
    if (!error.empty()) {
        Require(loaded == before, "a refused file leaves the table as it was");
        Require(error.rfind(path + ": ", 0) == 0, "the reason names the file");
        Require(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos,
                "the reason is one line");
        SettingsTable table = before;
        const std::string updateError = quillor::sim::UpdateState(path, {{111, 7}}, table);
        Require(!updateError.empty(), "an update of a refused file fails");
        Require(table == before, "a failed update leaves the table as it was");
        Require(ReadFile(path) == text, "a failed update leaves the file as it was");
        return 0;
    }
    Require(SameKeys(loaded, before), "a file taken keeps the table's settings");

    // A text that begins as a mark of UTF-8, UTF-16 or UTF-32 may not take another.
    const bool hasMark = !text.empty() && static_cast<unsigned char>(text[0]) >= 0xef;
    if (!hasMark) {
        WriteFile(path, "\xef\xbb\xbf" + text);
        SettingsTable marked = before;
        Require(quillor::sim::LoadState(path, marked).empty() && marked == loaded,
                "a byte order mark changes nothing");
    }

    Require(quillor::sim::SaveState(path, loaded).empty(), "the table is saved");
    RequireLoadsAs(path, loaded, "what is saved loads back the same");

    auto change = loaded.begin();
    std::advance(change, data[0] % loaded.size());
    const std::uint16_t value = static_cast<std::uint16_t>(data[1] | data[2] << 8);
    SettingsTable expected = loaded;
    expected[change->first] = value;
    SettingsTable stored = before;
    Require(quillor::sim::UpdateState(path, {{change->first, value}}, stored).empty(),
            "an update of a file taken succeeds");
    Require(stored == expected, "an update sets its setting over what the file holds");
    RequireLoadsAs(path, expected, "what an update saves loads back the same");
    return 0;
}
