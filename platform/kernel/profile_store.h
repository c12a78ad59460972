// The profile files (control.ini and its kind) of one profile directory.
// Each call is one complete operation on the file: reads take no lock and
// create nothing; a write rereads the file under an advisory lock on a lock
// file beside it (waiting a few seconds at most, once for writes in quick
// succession), changes only its own line,
// and replaces the file atomically, so readers see the old file or the new
// one, whole, and two writers lose no update. Only regular files are read
// or written: anything else in a profile file's place reads as absent and
// cannot be written.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

// Failures of the store's own file operations, for tests (tests run as
// root, whom permission bits do not stop).
struct ProfileFaults {
    bool read_only = false;  // the file may not be written
    bool disk_full = false;  // writing the new file runs out of space
};

class ProfileStore {
public:
    explicit ProfileStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

    const std::filesystem::path& Dir() const { return dir_; }

    // From now on the profile files are these texts in memory, by file
    // name, and the directory is neither read nor written: a run whose
    // settings must leave the user's files alone. A file not named reads as
    // absent; writes change the texts.
    void KeepInMemory(std::map<std::string, std::string> files) { memory_ = std::move(files); }

    // The raw bytes of the value, or nothing when the file, the section or
    // the key is absent.
    std::optional<std::string> Read(const std::string& file, const std::string& section,
                                     const std::string& key) const;
    // False, with the reason in `why`, when the file could not be written;
    // then nothing changed and no temporary file is left.
    bool Write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value, const ProfileFaults& faults, std::string& why);
    // Where a profile file lives, for messages.
    std::filesystem::path PathFor(const std::string& file) const { return dir_ / file; }

    // Pure text operations, exposed for tests.
    static std::optional<std::string> Lookup(const std::string& text, const std::string& section,
                                             const std::string& key);
    static std::string Replace(const std::string& text, const std::string& section, const std::string& key,
                               const std::string& value);

    // Largest file the store reads or rewrites; profile files are small.
    static constexpr size_t kMaxFileSize = 16u << 20;
    // How long a write waits for another writer's lock; writes that start
    // within kStoreGapMs of a wait that gave up give up with it.
    static constexpr int kLockWaitMs = 3000;
    static constexpr int kStoreGapMs = 250;
    using Clock = std::chrono::steady_clock;

private:
    std::optional<std::filesystem::path> PathOf(const std::string& file) const;
    std::filesystem::path dir_;
    std::optional<std::map<std::string, std::string>> memory_;
    Clock::time_point wait_deadline_{}, gave_up_at_{};
    bool gave_up_ = false;
};

}  // namespace platform
