#include "platform/kernel/profile_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/cp1252.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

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

// Reads at most `limit` bytes; false on an error other than absence.
bool ReadFile(const fs::path& p, std::string& out, bool& exists, size_t limit) {
    out.clear();
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        exists = false;
        return errno == ENOENT || errno == ENOTDIR;
    }
    exists = true;
    char buf[65536];
    while (out.size() < limit) {
        ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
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
        if (l.next == l.end) out += eol;  // the section's last line had no line break
        out += entry + eol;
        out.append(text, l.next, std::string::npos);
        return out;
    }
    out = text;
    if (!out.empty() && out.back() != '\n') out += eol;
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
    std::string text;
    bool exists = false;
    if (!ReadFile(*p, text, exists, kMaxFileSize) || !exists) return std::nullopt;
    return Lookup(text, section, key);
}

bool ProfileStore::Write(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& value, const ProfileFaults& faults) {
    auto named = PathOf(file);
    if (!named) return false;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    fs::path target = ResolveLinks(*named);
    fs::path dir = target.parent_path();

    std::string lock_name = target.string() + ".lock";
    Fd lock(::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.ok()) return false;
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;

    // Reread under the lock: another writer may have changed the file.
    std::string old;
    bool exists = false;
    if (!ReadFile(target, old, exists, kMaxFileSize + 1) || old.size() > kMaxFileSize) return false;
    mode_t mode = 0600;
    if (exists) {
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) return false;
        mode = st.st_mode & 07777;
        // Permission bits do not stop root, so a file without any write bit
        // counts as read-only too, as the platform's read-only attribute did.
        if (::access(target.c_str(), W_OK) != 0 || (mode & 0222) == 0) return false;
    }
    if (faults.read_only) return false;

    std::string text = Replace(old, section, key, value);
    if (exists && text == old) return true;

    std::string tmp_name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> tmpl(tmp_name.begin(), tmp_name.end());
    tmpl.push_back('\0');
    Fd out(::mkstemp(tmpl.data()));
    if (!out.ok()) return false;
    tmp_name.assign(tmpl.data());
    bool ok = ::fchmod(out.get(), mode) == 0 && WriteAll(out.get(), text, faults.disk_full) &&
              ::fsync(out.get()) == 0;
    ok = (::close(out.release()) == 0) && ok;
    if (ok) ok = ::rename(tmp_name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp_name.c_str());
        return false;
    }
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.ok()) ::fsync(d.get());
    return true;
}

}  // namespace platform
