// Runs a fuzz target's entry point once on each file of the folders and files
// it is given, so that the ordinary test builds check every seed without
// libFuzzer: a broken property aborts, and a file that cannot be read fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool Replay(const std::filesystem::path &file)
{
    std::vector<char> bytes;
    std::FILE *in = std::fopen(file.string().c_str(), "rb");
    bool read = in != nullptr;
    if (read) {
        char piece[4096];
        std::size_t got = 0;
        while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) {
            bytes.insert(bytes.end(), piece, piece + got);
        }
        read = std::ferror(in) == 0;
        std::fclose(in);
    }
    if (!read) {
        std::fprintf(stderr, "replay: %s cannot be read\n", file.string().c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file()) {
                    if (!Replay(entry.path())) {
                        return 1;
                    }
                    ++replayed;
                }
            }
        } else if (!Replay(path)) {
            return 1;
        } else {
            ++replayed;
        }
        if (error) {
            std::fprintf(stderr, "replay: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "replay: no seed found in the paths given\n");
        return 1;
    }
    std::printf("replayed %zu seeds\n", replayed);
    return 0;
}
