// The profile file contract: what each call returns and what a write
// leaves in the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/kernel/profile_store.h"
#include "support/child.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// Checks the profile calls against control.ini files whose bytes are known: what a read returns,
// and what a write leaves in the file and in its directory. Typically a test fills a temporary
// directory, sets up a Bench on it, makes the calls and compares the file byte for byte; the Bench
// has to stand first, because the calls themselves name only the file. Tests about blocking,
// killing and simultaneous writers use child processes, which share nothing but the directory and
// the lock file control.ini.lock. Two others go through the program's binary or straight to
// ProfileStore, where the timing of the lock wait matters.
const char kSec[] = "Screen Saver.Telvora Lum5";

struct IntCase {
    const char* file;  // control.ini content, or nullptr for no file
    int def;
    // The result is the low 16 bits, unsigned: a stored -25536 reads as 65536 - 25536 = 40000, and
    // a default of -1 comes back as 0xFFFF in the same way.
    UINT expected;
};

// The default answers only for a missing file, section or key. A key that is there but has no
// leading number gives 0, digits count up to the first other character (250ms is 250), and a minus
// sign is taken but a plus sign is not.
TEST(ProfileInt, ValueTexts) {
    const IntCase cases[] = {
        {nullptr, 100, 100},
        {"[Other]\nSpeed=5\n", 100, 100},
        {"[Screen Saver.Telvora Lum5]\nPWProtected=1\n", 100, 100},
        {"[Screen Saver.Telvora Lum5]\nSpeed=250\n", 100, 250},
        {"[Screen Saver.Telvora Lum5]\nSpeed=250ms\n", 100, 250},
        {"[Screen Saver.Telvora Lum5]\nSpeed=abc\n", 100, 0},
        {"[Screen Saver.Telvora Lum5]\nSpeed=\n", 100, 0},
        {"[Screen Saver.Telvora Lum5]\nSpeed=-25536\n", 100, 40000},
        {"[Screen Saver.Telvora Lum5]\nSpeed=-1\n", 100, 0xFFFF},
        {"[Screen Saver.Telvora Lum5]\nSpeed=32767\n", 100, 32767},
        {"[Screen Saver.Telvora Lum5]\nSpeed=-\n", 100, 0},
        {"[Screen Saver.Telvora Lum5]\nSpeed=+5\n", 100, 0},
        {"[Screen Saver.Telvora Lum5]\r\nSpeed=70\r\n", 100, 70},
        {"[screen saver.telvora lum5]\nSPEED=71", 100, 71},      // names without regard to case, no final newline
        {"  [ Screen Saver.Telvora Lum5 ]  \n  Speed = 72\n", 100, 72},
        {"[Screen Saver.Telvora Lum5]\n;Speed=9\nSpeed=73\n", 100, 73},  // a comment is no key
        {"[Screen Saver.Telvora Lum5]\nSpeed=74\nSpeed=75\n", 100, 74},  // the first one counts
        {nullptr, -1, 0xFFFF},
    };
    for (const IntCase& c : cases) {
        TempDir dir;
        if (c.file) dir.Write("control.ini", std::string(c.file, c.file + std::char_traits<char>::length(c.file)));
        Bench b(8, 8, "", dir.Path().string());
        EXPECT_EQ(GetPrivateProfileInt(kSec, "Speed", c.def, "control.ini"), c.expected)
            << (c.file ? c.file : "(no file)");
    }
}

TEST(ProfileInt, NulInsideAValueDoesNotEndTheFile) {
    TempDir dir;
    const char text[] = "[A]\nx=1\0zz\n[Screen Saver.Telvora Lum5]\nSpeed=9\n";
    // The explicit length keeps the NUL inside the text and drops only the terminator. Built from
    // the bare pointer, the string would end after x=1 and the section looked for would not be in
    // the file.
    dir.Write("control.ini", std::string(text, sizeof text - 1));
    Bench b(8, 8, "", dir.Path().string());
    EXPECT_EQ(GetPrivateProfileInt(kSec, "Speed", 100, "control.ini"), 9u);
}

TEST(ProfileString, DefaultTruncationAndAbsentFile) {
    TempDir dir;
    Bench b(8, 8, "", (dir.Path() / "missing").string());
    // Filled beforehand, so that the empty string checked below must have been written by the
    // call.
    char buf[21] = "garbage";
    EXPECT_EQ(GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing")) << "reading created something";

    TempDir d2;
    d2.Write("control.ini", "[ScreenSaver]\nPassword=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    Bench b2(8, 8, "", d2.Path().string());
    // Of the 26 letters the 21-byte buffer takes 20 and the terminating NUL, and the returned
    // length leaves the NUL out.
    EXPECT_EQ(GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini"), 20);
    EXPECT_STREQ(buf, "ABCDEFGHIJKLMNOPQRST");
}

TEST(ProfileWrite, CreatesDirectoryFileSectionAndKey) {
    TempDir dir;
    // Neither of the two directory levels exists yet; the first write has to make both.
    auto prof = dir.Path() / "sub" / "telvora";
    Bench b(8, 8, "", prof.string());
    EXPECT_TRUE(WritePrivateProfileString(kSec, "Speed", "-25536", "control.ini"));
    EXPECT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", "", "control.ini"));
    // Back to the first section after the second was added: the key must join Speed there, not go
    // to the end of the file.
    EXPECT_TRUE(WritePrivateProfileString(kSec, "PWProtected", "1", "control.ini"));
    std::ifstream in(prof / "control.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "[Screen Saver.Telvora Lum5]\nSpeed=-25536\nPWProtected=1\n[ScreenSaver]\nPassword=\n");
    char buf[21] = "x";
    EXPECT_EQ(GetPrivateProfileString("ScreenSaver", "Password", "dflt", buf, sizeof buf, "control.ini"), 0);
    EXPECT_STREQ(buf, "") << "an empty value is present, not absent";
    // The file keeps the text -25536 as written; the folding to 16 bits happens when it is read as
    // a number.
    EXPECT_EQ(GetPrivateProfileInt(kSec, "Speed", 100, "control.ini"), 40000u);
}

// Every byte a stored password form can hold, at the first, a middle and
// the last of 20 positions, reads back as written.
TEST(ProfileWrite, StorableBytesRoundTrip) {
    TempDir dir;
    Bench bench(8, 8, "", dir.Path().string());
    int count = 0;
    for (int v = 0; v < 256; ++v) {
        if (!StorableByte(v)) continue;
        ++count;
        for (int pos : {0, 9, 19}) {
            // Twenty characters and the NUL fill the buffer exactly. The first and last positions
            // are where trimming of blanks or quotes would show, the middle one where a byte would
            // split the line.
            std::string value(20, 'Q');
            value[static_cast<size_t>(pos)] = static_cast<char>(v);
            ASSERT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", value.c_str(), "control.ini"));
            char buf[21];
            GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini");
            EXPECT_EQ(std::string(buf), value) << "byte " << v << " at " << pos;
        }
    }
    // Pins how many bytes were really tried, so that a stricter StorableByte cannot quietly shrink
    // the test. With three positions each that is 567 round trips.
    EXPECT_EQ(count, 189);
}

// The file contents are std::string because one case holds NUL bytes; section, key and value are
// plain C strings, as the call takes them.
struct ReplaceCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(ProfileWrite, KeepsEveryLineItDoesNotChange) {
    // A new key goes after the last non-blank line of its section, before the blank lines that
    // part it from the next. New lines take the file's own line ending, and a last line without
    // one, or with a lone CR, is completed first: k=1\r becomes k=1\r\n. A replaced key takes the
    // caller's spelling, while the section header keeps its own.
    const ReplaceCase cases[] = {
        {"in place, CRLF kept", "; mine\r\n[A]\r\nk=1\r\n\r\n[B]\r\nSpeed=5\r\nz=2\r\n", "B", "Speed", "6",
         "; mine\r\n[A]\r\nk=1\r\n\r\n[B]\r\nSpeed=6\r\nz=2\r\n"},
        {"new key at the end of its section", "[A]\nk=1\n\n[B]\nz=2\n", "A", "n", "x", "[A]\nk=1\nn=x\n\n[B]\nz=2\n"},
        {"new key, section without final newline", "[A]\nk=1", "A", "n", "x", "[A]\nk=1\nn=x\n"},
        {"new section, file without final newline", "x=1", "S", "k", "v", "x=1\n[S]\nk=v\n"},
        {"new section in a CRLF file", "[A]\r\nk=1\r\n", "S", "k", "v", "[A]\r\nk=1\r\n[S]\r\nk=v\r\n"},
        {"names without regard to case", "[screen]\nSPEED=1\n", "Screen", "Speed", "2", "[screen]\nSpeed=2\n"},
        {"value bytes kept as they are", "[A]\nk=1\n", "A", "k", " \"q\" ", "[A]\nk= \"q\" \n"},
        {"section ending in a lone CR at the end of the file", "[A]\nk=1\r", "A", "n", "x", "[A]\nk=1\r\nn=x\n"},
        {"header alone, ending in a lone CR", "[A]\r", "A", "n", "x", "[A]\r\nn=x\n"},
        {"lone CR at the end of a CRLF file", "[A]\r\nk=1\r", "A", "n", "x", "[A]\r\nk=1\r\nn=x\r\n"},
        {"new section after a lone CR", "[A]\r\nk=1\r", "S", "n", "x", "[A]\r\nk=1\r\n[S]\r\nn=x\r\n"},
        {"long lines and NUL bytes elsewhere", "[A]\n" + std::string(100000, 'y') + "\n" + std::string("n\0l=\n", 5),
         "A", "k", "1", "[A]\n" + std::string(100000, 'y') + "\n" + std::string("n\0l=\nk=1\n", 9)},
    };
    for (const ReplaceCase& c : cases) {
        TempDir dir;
        dir.Write("control.ini", c.before);
        Bench b(8, 8, "", dir.Path().string());
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "control.ini")) << c.name;
        EXPECT_EQ(dir.Read("control.ini"), c.after) << c.name;
        char back[16];
        // The default differs from each value in the table, so a key that was not stored cannot
        // pass for one that was.
        GetPrivateProfileString(c.section, c.key, "(absent)", back, sizeof back, "control.ini");
        EXPECT_STREQ(back, c.value) << c.name << ": the value reads back";
    }
}

// A value that could not be read back as written is refused, and the file
// stays as it was.
TEST(ProfileWrite, RefusesLineBreaks) {
    // Each text is tried as value, key and section name. A CR at the end is refused because, with
    // the line feed written after it, it would read back as part of a CRLF line ending; the same
    // CR in the middle of a value is kept.
    const char* const values[] = {"a\nb", "a\n", "a\r", "\r\n"};
    for (const char* v : values) {
        TempDir dir;
        dir.Write("control.ini", "[A]\nk=1\n");
        Bench b(8, 8, "", dir.Path().string());
        EXPECT_FALSE(WritePrivateProfileString("A", "k", v, "control.ini"));
        EXPECT_FALSE(WritePrivateProfileString("A", v, "1", "control.ini"));
        EXPECT_FALSE(WritePrivateProfileString(v, "k", "1", "control.ini"));
        EXPECT_EQ(dir.Read("control.ini"), "[A]\nk=1\n");
    }
    TempDir dir;
    Bench b(8, 8, "", dir.Path().string());
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "a\rb", "control.ini")) << "a CR inside a value reads back";
}

// Sorted, because a directory is listed in no fixed order; the expected lists must be in byte
// order too, names with a leading dot first. Hidden files are included, which is how leftover
// temporaries are noticed.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileWrite, FailuresLeaveTheOldFileWholeAndNoTemporaryFile) {
    const std::string old = "[A]\nk=1\n";
    // The first two rounds set a fault through the Bench's probes, the third takes the write
    // permission from the real file. All three must end alike: FALSE, the old bytes, and nothing
    // beside the file but the lock.
    for (int which = 0; which < 3; ++which) {
        TempDir dir;
        dir.Write("control.ini", old);
        Bench b(8, 8, "", dir.Path().string());
        if (which == 0) b.system.probes.faults.profile.read_only = true;
        if (which == 1) b.system.probes.faults.profile.disk_full = true;
        if (which == 2) chmod(dir.File("control.ini").c_str(), 0444);  // no write bit: root is held to it too
        EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", "control.ini")) << which;
        EXPECT_EQ(dir.Read("control.ini"), old) << which;
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"control.ini", "control.ini.lock"})) << which;
    }
}

TEST(ProfileWrite, ModeKeptAndSymlinkStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "real");
    dir.Write("real/target.ini", "[A]\nk=1\n");
    chmod(dir.File("real/target.ini").c_str(), 0640);
    // A relative link target counts from the directory of the link, not from the working
    // directory, so it resolves wherever the tests are started.
    std::filesystem::create_symlink("real/target.ini", dir.Path() / "control.ini");
    Bench b(8, 8, "", dir.Path().string());
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "2", "control.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "control.ini"));
    EXPECT_EQ(dir.Read("real/target.ini"), "[A]\nk=2\n");
    struct stat st {};
    stat(dir.File("real/target.ini").c_str(), &st);
    // The mask drops the file type bits and leaves the permissions, which a write that replaces
    // the file would lose unless it carried them over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The lock lies beside the file the link names, so a writer coming through the link and one
    // using the real path meet at the same lock.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "real" / "target.ini.lock"));
}

// Writers in several processes at once, each its own keys: nothing is lost.
TEST(ProfileWrite, ConcurrentWritersLoseNoUpdate) {
    TempDir dir;
    constexpr int kProcs = 6, kKeys = 15;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            Bench b(8, 8, "", dir.Path().string());
            int bad = 0;
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
                // Three processes share each section, and each of the 90 keys is written once with
                // its own name as the value, so both a lost update and a mixed-up one show in the
                // check below.
                if (!WritePrivateProfileString(p % 2 ? "Odd" : "Even", key.c_str(), key.c_str(), "control.ini")) ++bad;
            }
            // _exit leaves without running the exit handlers inherited from the test process or
            // flushing its buffered output a second time. The status carries the number of failed
            // writes, at most 15.
            _exit(bad);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    }
    Bench b(8, 8, "", dir.Path().string());
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
            char buf[32];
            GetPrivateProfileString(p % 2 ? "Odd" : "Even", key.c_str(), "", buf, sizeof buf, "control.ini");
            EXPECT_EQ(std::string(buf), key);
        }
}

// Sixteen copies storing at once, two values a store as the settings
// dialog does, each waiting its turn: none gives up, nothing is lost.
TEST(ProfileWrite, SixteenWritersAtOnceAllWrite) {
    TempDir dir;
    constexpr int kProcs = 16, kStores = 20;
    // A starting gate: nothing is ever written to this pipe. Each child blocks in read until the
    // last write end is closed, which happens when the parent closes its own after the last fork.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child must drop its own copy of the write end, or the pipe would never reach its
            // end and the child would wait for itself.
            close(go[1]);
            char c;
            // End of file gives 0 and opens the gate. Any other result exits with 99, which cannot
            // be taken for a count of failed writes, at most 40 here.
            if (read(go[0], &c, 1) != 0) _exit(99);  // all start together
            Bench b(8, 8, "", dir.Path().string());
            int bad = 0;
            for (int k = 0; k < kStores; ++k) {
                std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
                bad += !WritePrivateProfileString("Speed", key.c_str(), key.c_str(), "control.ini");
                bad += !WritePrivateProfileString("Protected", key.c_str(), key.c_str(), "control.ini");
            }
            _exit(bad);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    int failed = 0;
    for (pid_t pid : kids) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        // A child ended by a signal has no exit status; it counts as 1000, more than the 16 * 20 *
        // 2 = 640 writes there are.
        failed += WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000;
    }
    EXPECT_EQ(failed, 0) << "writes of " << kProcs * kStores * 2;
    Bench b(8, 8, "", dir.Path().string());
    int lost = 0;
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kStores; ++k) {
            std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
            for (const char* section : {"Speed", "Protected"}) {
                char buf[32];
                GetPrivateProfileString(section, key.c_str(), "", buf, sizeof buf, "control.ini");
                lost += std::string(buf) != key;
            }
        }
    EXPECT_EQ(lost, 0);
}

// What stands in control.ini's place but is no regular file reads as absent
// (the defaults) and is not written; nothing blocks on it.
TEST(ProfileFile, NonRegularFilesAreNeitherReadNorWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"FIFO", [](const std::filesystem::path& p) { mkfifo(p.c_str(), 0600); }},
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"link to a FIFO elsewhere",
         [](const std::filesystem::path& p) {
             // The FIFO gets a directory of its own, so that a lock or temporary file made beside
             // the link's target is seen apart from one made beside the link.
             std::filesystem::create_directory(p.parent_path() / "other");
             mkfifo((p.parent_path() / "other" / "target").c_str(), 0600);
             std::filesystem::create_symlink("other/target", p);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.make(dir.Path() / "control.ini");
        // Both listings are taken before the calls. The second stays empty when the case made no
        // such directory, and that decides below whether there is anything to compare.
        const std::vector<std::string> before = Entries(dir.Path()),
                                       other_before = std::filesystem::exists(dir.Path() / "other")
                                                          ? Entries(dir.Path() / "other")
                                                          : std::vector<std::string>{};
        ChildResult r = InChild([&](std::string& report) {
            alarm(10);  // a blocked open ends the child instead of the test
            Bench b(8, 8, "", dir.Path().string());
            // Set before the first call, so that a warning from the read is caught as well as one
            // from the write; both go into the report together with the results.
            b.system.on_warning = [&report](const std::string& m) { report += m + "|"; };
            UINT speed = GetPrivateProfileInt(kSec, "Speed", 100, "control.ini");
            BOOL wrote = WritePrivateProfileString(kSec, "Speed", "5", "control.ini");
            report += "speed=" + std::to_string(speed) + " wrote=" + std::to_string(wrote);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_NE(r.report.find("speed=100 wrote=0"), std::string::npos) << c.name << ": " << r.report;
        EXPECT_NE(r.report.find("control.ini: not a regular file"), std::string::npos) << c.name << ": " << r.report;
        // Nothing made beside it, nor beside what a link names.
        EXPECT_EQ(Entries(dir.Path()), before) << c.name;
        if (!other_before.empty()) {
            EXPECT_EQ(Entries(dir.Path() / "other"), other_before) << c.name;
        }
    }
}

// Each failed write is said once, with the file and the reason; the
// caller sees only FALSE.
TEST(ProfileWrite, FailureIsSaidOnceWithFileAndReason) {
    TempDir dir;
    dir.Write("control.ini", "[A]\nk=1\n");
    chmod(dir.File("control.ini").c_str(), 0444);
    Bench b(8, 8, "", dir.Path().string());
    // Two writes fail for the same reason on the same file, and the list must still hold a single
    // message.
    std::vector<std::string> said;
    b.system.on_warning = [&said](const std::string& m) { said.push_back(m); };
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", "control.ini"));
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "3", "control.ini"));
    EXPECT_EQ(said, (std::vector<std::string>{"cannot write " + dir.File("control.ini") + ": the file is read-only"}));
}

// A writer that holds the lock and never lets go makes a write fail after a
// few seconds instead of blocking it for ever.
TEST(ProfileWrite, WaitForTheLockIsBounded) {
    TempDir dir;
    dir.Write("control.ini", "[A]\nk=1\n");
    int fd = open(dir.File("control.ini.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // A flock belongs to the open file, not to the process or the path, so a writer that opens the
    // lock file anew is kept out for as long as this descriptor stays open.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ChildResult r = InChild([&](std::string& report) {
        // Only a backstop: an endless wait would be ended by the signal and show as a failed
        // status.
        alarm(30);
        Bench b(8, 8, "", dir.Path().string());
        b.system.on_warning = [&report](const std::string& m) { report += m; };
        // Turned round on purpose: the child reports 0 when the write was refused, which is what
        // the test expects.
        return WritePrivateProfileString("A", "k", "2", "control.ini") ? 1 : 0;
    });
    close(fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.report.find("another program holds its lock"), std::string::npos) << r.report;
    EXPECT_EQ(dir.Read("control.ini"), "[A]\nk=1\n");
}

// The settings dialog stores two values at OK: while another program
// holds the lock, the store waits once, not once a value.
TEST(ProfileWrite, ADialogsStoreWaitsOnce) {
    TempDir dir;
    dir.Write("control.ini", "[A]\nk=1\n");
    dir.Write("ok.txt", "100 key ENTER\n");
    int fd = open(dir.File("control.ini.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto start = std::chrono::steady_clock::now();
    BinaryResult ok = Lumo5("--headless --profile-dir " + dir.Path().string() + " --input " + dir.File("ok.txt") + " /c");
    auto waited = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(ok.status, 1) << ok.err;
    EXPECT_NE(ok.err.find("another program holds its lock"), std::string::npos) << ok.err;
    // One and a half waits leaves room for starting the program and playing the script, yet two
    // waits in a row, one for each value, would exceed it.
    EXPECT_LT(waited, std::chrono::milliseconds(platform::ProfileStore::kLockWaitMs * 3 / 2));
    EXPECT_EQ(dir.Read("control.ini"), "[A]\nk=1\n");
}

// The writes close to a wait that gave up give up at once, counted from
// that wait: a steady stream of them does not keep the next write from
// waiting again, and that one is stored once the other program lets go.
TEST(ProfileWrite, GivingUpCoversOnlyTheWritesCloseToTheWait) {
    using Clock = platform::ProfileStore::Clock;
    const auto gap = std::chrono::milliseconds(platform::ProfileStore::kStoreGapMs);
    TempDir dir;
    dir.Write("control.ini", "[A]\nk=1\n");
    int fd = open(dir.File("control.ini.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // One store for the whole test, without a Bench: what it remembers of the wait that gave up is
    // what is being tested.
    platform::ProfileStore store(dir.Path());
    std::string why;
    ASSERT_FALSE(store.Write("control.ini", "A", "k", "2", {}, why));
    // Taken right after the first write used up its wait; the times below count from here, as the
    // store's own gap should.
    const Clock::time_point gave_up = Clock::now();
    std::thread holder([&] {
        // The lock is let go at four gaps, one gap after the loop below stops starting writes. A
        // write is therefore stored only if it waits again.
        std::this_thread::sleep_until(gave_up + 4 * gap);
        close(fd);
    });
    auto start = Clock::now();
    EXPECT_FALSE(store.Write("control.ini", "A", "k", "3", {}, why));
    // The lock is still held, so an answer within one gap means that this write did not wait for
    // it.
    EXPECT_LT(Clock::now() - start, gap);
    bool stored = false;
    std::string value;
    // Tries follow each other a third of a gap apart. If each refusal prolonged the giving up, all
    // of them would fail until three gaps had passed, and nothing would be stored. Numbering
    // starts at 4 because 2 and 3 were tried above, so the file shows which write got through.
    for (int n = 4; !stored && Clock::now() < gave_up + 3 * gap; ++n) {
        std::this_thread::sleep_for(gap / 3);
        value = std::to_string(n);
        stored = store.Write("control.ini", "A", "k", value, {}, why);
    }
    holder.join();
    EXPECT_TRUE(stored) << why;
    EXPECT_EQ(dir.Read("control.ini"), "[A]\nk=" + value + "\n");
}

// Temporaries that killed writers left behind go with the next write;
// other files that only look alike stay.
TEST(ProfileWrite, StaleTemporariesGo) {
    TempDir dir;
    dir.Write("control.ini", "[A]\nk=1\n");
    // A temporary is a dot, the file's name, another dot and six letters or digits. This one and
    // the next fit and must go, the empty one too; keep-me has seven characters and a hyphen, and
    // the last belongs to another file.
    dir.Write(".control.ini.Ab3xY9", "[ScreenSaver]\nPassword=leaked\n");
    dir.Write(".control.ini.000000", "");
    dir.Write(".control.ini.keep-me", "");
    dir.Write(".other.ini.Ab3xY9", "");
    Bench b(8, 8, "", dir.Path().string());
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "2", "control.ini"));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{".control.ini.keep-me", ".other.ini.Ab3xY9",
                                                              "control.ini", "control.ini.lock"}));
}

// Writers killed at many points of a write: control.ini always holds the
// old content or the new one, whole, and at most one temporary is ever
// left, which the next write removes.
TEST(ProfileWrite, KilledWritersLeaveTheOldOrTheNewFile) {
    TempDir dir;
    // Two whole files of equal length, 3007 bytes, each with one repeated letter: a cut, an empty
    // or a mixed file equals neither.
    const std::string a = "[A]\nk=" + std::string(3000, 'a') + "\n", b = "[A]\nk=" + std::string(3000, 'b') + "\n";
    dir.Write("control.ini", a);
    for (int round = 0; round < 120; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            Bench bench(8, 8, "", dir.Path().string());
            // Runs until it is killed, alternating b and a from b on, so that the content keeps
            // changing whenever the signal comes.
            for (int i = 0;; ++i)
                WritePrivateProfileString("A", "k", std::string(3000, i % 2 ? 'a' : 'b').c_str(), "control.ini");
        }
        // Delays from 200 to 3199 microseconds: 200, then 597, and so on, wrapping at 3000. As 397
        // and 3000 share no factor, no delay comes twice in the 120 rounds.
        usleep(static_cast<useconds_t>(200 + (round * 397) % 3000));
        kill(pid, SIGKILL);
        // Waited for before the file is read, so that no writer is still at work on it.
        waitpid(pid, nullptr, 0);
        std::string now = dir.Read("control.ini");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        int temporaries = 0;
        // rfind from position 0 is a test for the prefix. The lock file has no leading dot and is
        // not counted.
        for (const std::string& e : Entries(dir.Path())) temporaries += e.rfind(".control.ini.", 0) == 0;
        ASSERT_LE(temporaries, 1) << "round " << round;
    }
    // A last write that is allowed to finish has to clear away whatever the final kill left.
    Bench bench(8, 8, "", dir.Path().string());
    EXPECT_TRUE(WritePrivateProfileString("A", "k", "done", "control.ini"));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"control.ini", "control.ini.lock"}));
}

TEST(ProfileFile, OnlyBareNamesInTheProfileDirectory) {
    TempDir dir;
    Bench b(8, 8, "", dir.Path().string());
    // Followed as a path, this name would put the file into the parent of the profile directory,
    // which is where the last check looks for it.
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "1", "../escape.ini"));
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "1", ""));
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "escape.ini"));
}

}  // namespace
