#include "Platform/runtime/UserDefaults.h"

#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/RegularFile.h"
#include "Platform/runtime/SystemPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace platform {
namespace {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

std::optional<std::string> readWhole(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

std::string timestampForFileName() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

struct UserDefaults::Store {
    explicit Store(std::string filePath) : path(std::move(filePath)), lockPath(path + ".lock") {}

    const std::string path;
    const std::string lockPath;
    std::mutex mutex;
    nlohmann::json values = nlohmann::json::object();
    bool loaded = false;
    bool unreadable = false;       // the last read failed: the fallbacks answer, nothing is written
    bool sweptTemporaries = false; // the leftovers of killed writes are gone
    std::optional<FileStamp> seen; // the file as last read or written by us; none when absent

    // The lock between processes (flock on a file beside the defaults), held for one read or one
    // read-modify-write. Without a lock file (a folder that cannot be written) it is not taken.
    class FileLock {
    public:
        explicit FileLock(Store& store) {
            fd_ = ::open(store.lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                return;
            }
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            store.sweepTemporaries();
        }
        ~FileLock() {
            if (fd_ >= 0) {
                ::close(fd_); // releases the lock
            }
        }
        FileLock(const FileLock&) = delete;
        FileLock& operator=(const FileLock&) = delete;

    private:
        int fd_ = -1;
    };

    // Once per process, under the lock: a temporary file there now is one whose writer was killed.
    void sweepTemporaries() {
        if (sweptTemporaries) {
            return;
        }
        sweptTemporaries = true;
        const fs::path file(path);
        const std::string prefix = file.filename().string() + ".tmp-";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
                std::error_code ignored;
                fs::remove(entry.path(), ignored);
            }
        }
    }

    // Reads the file again unless it is the one we read or wrote last. False when it cannot be read.
    bool refreshLocked() {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
            values = nlohmann::json::object(); // nothing stored (yet, or any more)
            loaded = true;
            unreadable = false;
            seen.reset();
            return true;
        }
        if (loaded && seen && *seen == stampOf(st)) {
            return !unreadable;
        }
        FileLock lock(*this);
        return readLocked();
    }

    // Reads the file whatever was seen before; the caller holds the lock.
    bool readLocked() {
        loaded = true;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                values = nlohmann::json::object();
                seen.reset();
                unreadable = false;
                return true;
            }
            readFailed(errno);
            seen.reset();
            return false;
        }
        const FileStamp stamp = stampOf(st);
        int error = 0;
        const auto bytes = readWhole(path, error);
        if (!bytes) {
            readFailed(error);
            seen = stamp; // read again once it changes, or for a change of our own
            return false;
        }
        unreadable = false;
        if (bytes->find_first_not_of(" \t\r\n") == std::string::npos) {
            values = nlohmann::json::object();
            seen = stamp;
            return true;
        }
        auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            setAside("is not a JSON object");
            return true;
        }
        values = std::move(parsed);
        seen = stamp;
        return true;
    }

    // A file that cannot be read may be fine (permissions, descriptors, a passing I/O error): it is
    // kept, and the fallbacks answer meanwhile.
    void readFailed(int error) {
        if (!unreadable) {
            std::fprintf(stderr, "UserDefaults: %s cannot be read (%s); kept as it is, registered values answer\n",
                         path.c_str(), std::strerror(error));
        }
        unreadable = true;
        values = nlohmann::json::object();
    }

    // A damaged file is kept for the user to inspect and the defaults start empty.
    void setAside(const std::string& reason) {
        std::string aside = path + ".damaged-" + timestampForFileName();
        for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
            aside = path + ".damaged-" + timestampForFileName() + "-" + std::to_string(n);
        }
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            std::fprintf(stderr, "UserDefaults: %s %s; moved to %s, starting empty\n", path.c_str(), reason.c_str(),
                         aside.c_str());
        } else {
            std::fprintf(stderr, "UserDefaults: %s %s and cannot be moved aside (%s); starting empty\n", path.c_str(),
                         reason.c_str(), std::strerror(errno));
        }
        values = nlohmann::json::object();
        seen.reset();
    }

    // Temp file beside the target, flushed to disk, then renamed over it: readers see the old
    // file or the new one, never a part.
    bool saveLocked() {
        std::string temp = path + ".tmp-XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "UserDefaults: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        const std::string text = values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        const bool written = RegularFile::writeAll(fd, text) && ::fsync(fd) == 0;
        const int writeError = errno;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
            const int error = !written ? writeError : errno;
            ::unlink(temp.c_str());
            std::fprintf(stderr, "UserDefaults: cannot write %s: %s\n", path.c_str(), std::strerror(error));
            return false;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            seen = stampOf(st);
        }
        return true;
    }

    static std::shared_ptr<Store> forPath(const std::string& path) {
        // Never destroyed, as every store the process shares: workers may open one while it exits.
        static auto& registryMutex = *new std::mutex;
        static auto& registry = *new std::map<std::string, std::weak_ptr<Store>>;
        std::lock_guard lock(registryMutex);
        auto& slot = registry[path];
        auto store = slot.lock();
        if (!store) {
            store = std::make_shared<Store>(path);
            slot = store;
        }
        return store;
    }
};

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static const auto* const defaults = new std::shared_ptr<UserDefaults>(std::make_shared<UserDefaults>(
        SystemPaths::configHome() + "/" + Bundle::main().bundleIdentifier() + "/defaults.json"));
    return *defaults;
}

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {
    std::error_code ec;
    const auto absolute = fs::absolute(filePath_, ec);
    store_ = Store::forPath(ec ? filePath_ : absolute.lexically_normal().string());
}

void UserDefaults::registerDefaults(const nlohmann::json& fallbacks) {
    if (!fallbacks.is_object()) {
        return;
    }
    std::lock_guard lock(fallbacksMutex_);
    for (const auto& [key, value] : fallbacks.items()) {
        fallbacks_[key] = value;
    }
}

std::optional<UserDefaults::Value> UserDefaults::lookup(const std::string& key) const {
    {
        std::lock_guard lock(store_->mutex);
        store_->refreshLocked();
        const auto it = store_->values.find(key);
        if (it != store_->values.end()) {
            return *it;
        }
    }
    std::lock_guard lock(fallbacksMutex_);
    const auto it = fallbacks_.find(key);
    if (it != fallbacks_.end()) {
        return *it;
    }
    return std::nullopt;
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const { return lookup(key); }

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto value = lookup(key);
    if (value && value->is_string()) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) const {
    const auto value = lookup(key);
    return value && value->is_boolean() && value->get<bool>();
}

long long UserDefaults::integer(const std::string& key) const {
    const auto value = lookup(key);
    if (value && value->is_number()) {
        return value->get<long long>();
    }
    return 0;
}

std::optional<UserDefaults::Value> UserDefaults::array(const std::string& key) const {
    auto value = lookup(key);
    return value && value->is_array() ? value : std::nullopt;
}

std::optional<UserDefaults::Value> UserDefaults::dictionary(const std::string& key) const {
    auto value = lookup(key);
    return value && value->is_object() ? value : std::nullopt;
}

std::optional<UserDefaults::Value> UserDefaults::replaceRegistered(const std::string& key, std::optional<Value> value) {
    std::lock_guard lock(fallbacksMutex_);
    std::optional<Value> before;
    if (const auto it = fallbacks_.find(key); it != fallbacks_.end()) {
        before = *it;
    }
    if (value) {
        fallbacks_[key] = std::move(*value);
    } else {
        fallbacks_.erase(key);
    }
    return before;
}

bool UserDefaults::set(const std::string& key, Value value) {
    return update(key, [&value](const std::optional<Value>&) -> std::optional<Value> {
        if (value.is_null()) {
            return std::nullopt; // storing nothing removes the key
        }
        return std::move(value);
    });
}

bool UserDefaults::remove(const std::string& key) {
    return update(key, [](const std::optional<Value>&) -> std::optional<Value> { return std::nullopt; });
}

bool UserDefaults::update(const std::string& key,
                          const std::function<std::optional<Value>(const std::optional<Value>&)>& change) {
    std::lock_guard lock(store_->mutex);
    std::error_code ec;
    fs::create_directories(fs::path(store_->path).parent_path(), ec);
    Store::FileLock fileLock(*store_);
    // Read under the lock: what another process wrote since is kept, only this key changes.
    if (!store_->readLocked()) {
        std::fprintf(stderr, "UserDefaults: %s not changed: the file cannot be read\n", key.c_str());
        return false;
    }
    auto& values = store_->values;
    std::optional<Value> current;
    if (const auto it = values.find(key); it != values.end()) {
        current = *it;
    }
    auto next = change(current);
    if (next == current) {
        return true;
    }
    if (next) {
        values[key] = std::move(*next);
    } else {
        values.erase(key);
    }
    if (store_->saveLocked()) {
        return true;
    }
    // Not on disk: the value before stays, so a read tells what the next launch will see.
    if (current) {
        values[key] = std::move(*current);
    } else {
        values.erase(key);
    }
    return false;
}

} // namespace platform
