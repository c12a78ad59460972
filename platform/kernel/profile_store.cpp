#include "platform/kernel/profile_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "contract/cp1252.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using Clock = ProfileStore::Clock;

// One line of a profile file: [begin, end) is its text without the line
// break; `next` is where the following line starts.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> SplitLines(const std::string& t) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t nl = t.find('\n', pos);
        size_t next = nl == std::string::npos ? t.size() : nl + 1;
        size_t end = nl == std::string::npos ? t.size() : nl;
        if (end > pos && t[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The section a header line opens, or nothing when the line is no header.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view s = Trim(line);
    if (s.empty() || s.front() != '[') return std::nullopt;
    s.remove_prefix(1);
    size_t close = s.find(']');
    if (close != std::string_view::npos) s = s.substr(0, close);
    return Trim(s);
}

// For a key line: its key and where its value starts.
std::optional<std::pair<std::string_view, size_t>> KeyOf(std::string_view line) {
    std::string_view s = Trim(line);
    if (s.empty() || s.front() == ';') return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::make_pair(Trim(line.substr(0, eq)), eq + 1);
}

struct Found {
    std::optional<size_t> section;  // header line of the first matching section
    std::optional<size_t> key;      // the key's line
    size_t section_last = 0;        // last non-blank line of that section
};

Found Find(const std::string& t, const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Found f;
    bool in = false;
    bool in_first = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line(t.data() + lines[i].begin, lines[i].end - lines[i].begin);
        if (auto name = SectionName(line)) {
            in = EqualNoCase(*name, section);
            in_first = in && !f.section;
            if (in_first) {
                f.section = i;
                f.section_last = i;
            }
            continue;
        }
        if (!in) continue;
        if (in_first && !Trim(line).empty()) f.section_last = i;
        if (!f.key) {
            auto k = KeyOf(line);
            if (k && EqualNoCase(k->first, key)) f.key = i;
        }
    }
    return f;
}

bool ValidFileName(const std::string& file) {
    return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos &&
           file.find('\0') == std::string::npos;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// What reading a profile file found.
enum class ReadResult { Absent, Read, Unreadable };

// Reads at most `limit` bytes of a regular file. Anything else in its place
// (a FIFO, a device, a directory) is unreadable: it is opened without
// blocking and never read, so that it cannot stall the program.
ReadResult ReadFile(const fs::path& p, std::string& out, size_t limit, std::string& why) {
    out.clear();
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.ok()) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Absent;
        why = std::strerror(errno);
        return ReadResult::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return ReadResult::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return ReadResult::Unreadable;
    }
    char buf[65536];
    while (out.size() < limit) {
        ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            return ReadResult::Unreadable;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return ReadResult::Read;
}

bool WriteAll(int fd, const std::string& data, bool disk_full) {
    size_t done = 0;
    size_t stop = disk_full ? data.size() / 2 : data.size();
    while (done < stop) {
        ssize_t n = ::write(fd, data.data() + done, stop - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (disk_full) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

// Follows a symbolic link chain to the file it finally names (which need not exist yet).
fs::path ResolveLinks(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

// Takes the lock by the deadline; a writer that holds it longer (or never
// lets go) makes this write fail instead of waiting for ever. The wait is
// in the kernel's queue, so that the lock is taken as soon as it is free
// (a poll would lose to writers that come and go between its looks), on a
// thread of its own: given up at the deadline, that thread stays blocked,
// and lets go of the lock as soon as it gets it.
bool LockBy(int fd, Clock::time_point deadline, std::string& why) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) {
        why = std::strerror(errno);
        return false;
    }
    static constexpr char kHeld[] = "another program holds its lock";
    // Past the deadline already: no waiting thread is left behind for it.
    if (Clock::now() >= deadline) {
        why = kHeld;
        return false;
    }
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        int err = 0;
    };
    auto wait = std::make_shared<Wait>();
    // The same open file: a lock the thread takes is this descriptor's.
    int waiter_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waiter_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);  // signals stay with the threads that wait for them
    try {
        std::thread([wait, waiter_fd] {
            int err = ::flock(waiter_fd, LOCK_EX) == 0 ? 0 : errno;
            std::lock_guard<std::mutex> hold(wait->m);
            wait->done = true;
            wait->err = err;
            if (wait->abandoned && err == 0) ::flock(waiter_fd, LOCK_UN);
            ::close(waiter_fd);
            wait->cv.notify_one();
        }).detach();
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::close(waiter_fd);
        why = e.what();
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::unique_lock<std::mutex> hold(wait->m);
    if (!wait->cv.wait_until(hold, deadline, [&] { return wait->done; })) {
        wait->abandoned = true;
        why = kHeld;
        return false;
    }
    if (wait->err != 0) {
        why = std::strerror(wait->err);
        return false;
    }
    return true;
}

// Our temporary files beside `target`: "." + its name + "." + six letters or digits.
bool IsTemporaryOf(const std::string& name, const std::string& target) {
    const std::string prefix = "." + target + ".";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A writer killed between naming its temporary file and the rename leaves it
// behind; under the lock no live writer owns one, so they all go.
void RemoveStaleTemporaries(const fs::path& dir, const std::string& target) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        struct stat st {};
        if (!IsTemporaryOf(name, target) || ::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(it->path().c_str());
    }
}

std::string RandomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 rng(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
    std::string s(6, 'x');
    for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// A new file in `dir` holding `text`, under a temporary name that the
// caller renames or unlinks. Where the file system has O_TMPFILE the file
// has no name until it is whole, so a writer killed while writing leaves
// nothing.
std::optional<fs::path> WriteTemporary(const fs::path& dir, const std::string& target, const std::string& text,
                                       mode_t mode, bool disk_full, std::string& why) {
    auto fail = [&]() -> std::optional<fs::path> {
        why = std::strerror(errno);
        return std::nullopt;
    };
    Fd out(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    const bool unnamed = out.ok();
    fs::path name;
    if (!unnamed) {
        std::string tmpl = (dir / ("." + target + ".XXXXXX")).string();
        out = Fd(::mkostemp(tmpl.data(), O_CLOEXEC));
        if (!out.ok()) return fail();
        name = tmpl;
    }
    bool ok = ::fchmod(out.get(), mode) == 0 && WriteAll(out.get(), text, disk_full) && ::fsync(out.get()) == 0;
    if (ok && unnamed) {
        const std::string proc = "/proc/self/fd/" + std::to_string(out.get());
        for (int tries = 0; tries < 100; ++tries) {
            name = dir / ("." + target + "." + RandomSuffix());
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST) {
                ok = false;
                break;
            }
            name.clear();
        }
        if (name.empty()) ok = false;
    }
    if (!ok) {
        int saved = errno;
        if (!name.empty()) ::unlink(name.c_str());
        errno = saved;
        return fail();
    }
    if (::close(out.release()) != 0) {
        int saved = errno;
        ::unlink(name.c_str());
        errno = saved;
        return fail();
    }
    return name;
}

// Ends the text's last line, which had no line break or only a lone CR at
// the end of the file (a CR is completed, not doubled).
void EndLine(std::string& out, const std::string& eol) {
    if (!out.empty() && out.back() == '\r')
        out += '\n';
    else if (out.empty() || out.back() != '\n')
        out += eol;
}

}  // namespace

std::optional<std::string> ProfileStore::Lookup(const std::string& text, const std::string& section,
                                                const std::string& key) {
    std::vector<Line> lines = SplitLines(text);
    Found f = Find(text, lines, section, key);
    if (!f.key) return std::nullopt;
    const Line& l = lines[*f.key];
    std::string_view line(text.data() + l.begin, l.end - l.begin);
    return std::string(line.substr(KeyOf(line)->second));
}

std::string ProfileStore::Replace(const std::string& text, const std::string& section, const std::string& key,
                                  const std::string& value) {
    std::vector<Line> lines = SplitLines(text);
    std::string eol = "\n";
    if (!lines.empty() && lines[0].next > lines[0].end + 1) eol = "\r\n";
    Found f = Find(text, lines, section, key);
    std::string entry = key + "=" + value;
    std::string out;
    if (f.key) {
        const Line& l = lines[*f.key];
        out.append(text, 0, l.begin);
        out += entry;
        out.append(text, l.end, std::string::npos);
        return out;
    }
    if (f.section) {
        const Line& l = lines[f.section_last];
        out.append(text, 0, l.next);
        EndLine(out, eol);
        out += entry + eol;
        out.append(text, l.next, std::string::npos);
        return out;
    }
    out = text;
    if (!out.empty()) EndLine(out, eol);
    out += "[" + section + "]" + eol + entry + eol;
    return out;
}

std::optional<std::filesystem::path> ProfileStore::PathOf(const std::string& file) const {
    if (!ValidFileName(file)) return std::nullopt;
    return dir_ / file;
}

std::optional<std::string> ProfileStore::Read(const std::string& file, const std::string& section,
                                              const std::string& key) const {
    auto p = PathOf(file);
    if (!p) return std::nullopt;
    if (memory_) {
        auto it = memory_->find(file);
        return it == memory_->end() ? std::nullopt : Lookup(it->second, section, key);
    }
    std::string text, why;
    if (ReadFile(*p, text, kMaxFileSize, why) != ReadResult::Read) return std::nullopt;
    return Lookup(text, section, key);
}

bool ProfileStore::Write(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& value, const ProfileFaults& faults, std::string& why) {
    auto named = PathOf(file);
    if (!named) {
        why = "not a file name of the profile directory";
        return false;
    }
    if (memory_) {
        std::string& text = (*memory_)[file];
        text = Replace(text, section, key, value);
        return true;
    }
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    fs::path target = ResolveLinks(*named);
    fs::path dir = target.parent_path();
    const std::string target_name = target.filename().string();
    // Nothing is made beside a target that cannot be written (a device, a
    // FIFO, a directory, a link loop), not even the lock file.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = std::strerror(errno);
            return false;
        }
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }

    std::string lock_name = target.string() + ".lock";
    Fd lock(::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!lock.ok()) {
        why = std::string("cannot open its lock file: ") + std::strerror(errno);
        return false;
    }
    // Once a wait has given up, the writes that follow closely (the rest
    // of a dialog's store) give up at once instead of waiting again. The
    // gap counts from the wait itself, so that a stream of writes giving up
    // at once does not keep every later one from waiting.
    const Clock::time_point now = Clock::now();
    const bool waits = !gave_up_ || now - gave_up_at_ > std::chrono::milliseconds(kStoreGapMs);
    if (waits) wait_deadline_ = now + std::chrono::milliseconds(kLockWaitMs);
    gave_up_ = !LockBy(lock.get(), wait_deadline_, why);
    if (gave_up_) {
        if (waits) gave_up_at_ = Clock::now();
        return false;
    }
    RemoveStaleTemporaries(dir, target_name);

    // Reread under the lock: another writer may have changed the file.
    std::string old;
    ReadResult read = ReadFile(target, old, kMaxFileSize + 1, why);
    if (read == ReadResult::Unreadable) return false;
    if (old.size() > kMaxFileSize) {
        why = "larger than " + std::to_string(kMaxFileSize >> 20) + " MiB";
        return false;
    }
    const bool exists = read == ReadResult::Read;
    mode_t mode = 0600;
    if (exists) {
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) {
            why = std::strerror(errno);
            return false;
        }
        mode = st.st_mode & 07777;
        // Permission bits do not stop root, so a file without any write bit
        // counts as read-only too, as the platform's read-only attribute did.
        if (::access(target.c_str(), W_OK) != 0 || (mode & 0222) == 0) {
            why = "the file is read-only";
            return false;
        }
    }
    if (faults.read_only) {
        why = "the file is read-only";
        return false;
    }

    std::string text = Replace(old, section, key, value);
    if (exists && text == old) return true;
    if (text.size() > kMaxFileSize) {
        why = "it would grow beyond " + std::to_string(kMaxFileSize >> 20) + " MiB";
        return false;
    }
    std::optional<fs::path> tmp = WriteTemporary(dir, target_name, text, mode, faults.disk_full, why);
    if (!tmp) return false;
    if (::rename(tmp->c_str(), target.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(tmp->c_str());
        return false;
    }
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.ok()) ::fsync(d.get());
    return true;
}

}  // namespace platform
