#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "decimal.h"

namespace quillor::sim {
namespace {

// How long a save waits for another process's save of the same file.
constexpr int kLockWaitMs = 5000;

// An exclusive flock on a lock file beside the state file, held while one
// process saves: savers take turns, the last one's settings stay.
class StateLock {
public:
    StateLock() = default;
    ~StateLock()
    {
        if (m_fd >= 0) {
            close(m_fd); // releases the lock
        }
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

    // Returns an error text, empty once the lock is held.
    std::string Take(const std::string &lockPath)
    {
        m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            return lockPath + ": cannot be opened: " + std::strerror(errno);
        }
        for (int waited = 0;; waited += 10) {
            if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                return {};
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return lockPath + ": cannot be locked: " + std::strerror(errno);
            }
            if (waited >= kLockWaitMs) {
                return lockPath + ": another process holds it for more than " +
                       std::to_string(kLockWaitMs / 1000) + " s";
            }
            poll(nullptr, 0, 10);
        }
    }

private:
    int m_fd = -1;
};

std::string WriteAll(int fd, const std::string &text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::strerror(n < 0 ? errno : EIO);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::string SyncFolderOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return folder + ": cannot be opened to save " + path + ": " + std::strerror(errno);
    }
    int synced = fsync(fd);
    int error = errno;
    close(fd);
    return synced == 0 ? std::string() : path + ": not saved to disk: " + std::strerror(error);
}

} // namespace

std::string LoadState(const std::string &path, SettingsTable &table)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) {
            return {};
        }
        return path + ": cannot be read: " + std::strerror(errno);
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) {
        return path + ": not valid JSON";
    }
    if (!json.is_object() || !json.contains("settings") || !json["settings"].is_object()) {
        return path + ": expected an object with a \"settings\" object";
    }
    SettingsTable loaded = table;
    for (const auto &[key, value] : json["settings"].items()) {
        std::optional<unsigned> number = tools::ParseSettingNumber(key);
        if (!number || loaded.count(static_cast<std::uint8_t>(*number)) == 0) {
            return path + ": \"" + key + "\" is not a setting of this printer";
        }
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 65535) {
            return path + ": setting " + key + " must hold a whole number from 0 to 65535";
        }
        loaded[static_cast<std::uint8_t>(*number)] = value.get<std::uint16_t>();
    }
    table = loaded;
    return {};
}

std::string SaveState(const std::string &path, const SettingsTable &table)
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto &[setting, value] : table) {
        settings[std::to_string(setting)] = value;
    }
    nlohmann::ordered_json json;
    json["settings"] = settings;
    const std::string text = json.dump(2) + "\n";

    StateLock lock;
    std::string error = lock.Take(path + ".lock");
    if (!error.empty()) {
        return error;
    }
    // A name of its own in the same folder, so that two savers never write
    // into one file and the rename stays on one file system.
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return path + ": cannot be written: " + std::strerror(errno);
    }
    struct stat existing = {};
    fchmod(fd, stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644);
    error = WriteAll(fd, text);
    if (error.empty() && fsync(fd) != 0) {
        error = std::strerror(errno);
    }
    if (close(fd) != 0 && error.empty()) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        unlink(temporary.c_str());
        return temporary + ": cannot be written: " + error;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be replaced: " + std::strerror(errno);
        unlink(temporary.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    return SyncFolderOf(path);
}

} // namespace quillor::sim
