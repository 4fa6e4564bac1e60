/*
 * Tests the host's file operations against a real temporary directory that stands for drive C:,
 * with real system calls except where a test swaps one for a wrapper. A test lays files out on
 * disk, calls PosixHost by drive path, and then looks at the disk directly, not through the host.
 * Faults and recorders go into a PosixCalls before the host that uses it is built, because
 * PosixHost takes its calls by value; changing calls_ later does not reach a host already made.
 * Faults given by number depend on the order of system calls within an operation, so a new call on
 * the way can move a fault to another step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_calls.h"
#include "platform/posix/posix_host.h"
#include "platform/testing/failure_names.h"
#include "platform/testing/posix/posix_test_drive.h"

namespace tarvolt::platform {

namespace {

namespace fs = std::filesystem;

using posix_testing::fail_nth;

// Makes the making of the new file of a replacement (an unnamed file, or
// an exclusive open of a hidden one) fail with `error`.
void fail_temporary_file(PosixCalls& calls, int error) {
  // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared; a test for any common
  // bit would also fail the plain opening of a directory.
  posix_testing::fail_openat_where(calls, error, [](const char* /*path*/, int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL) != 0;
  });
}

// The opening of the target's directory for reading, which lists and flushes it.
void fail_directory_opening(PosixCalls& calls, int error) {
  // An O_PATH descriptor can neither list nor flush a directory, so openings with that flag are
  // let through and the fault meets the opening that needs read access.
  posix_testing::fail_openat_where(calls, error, [](const char* path, int flags) {
    return std::string_view(path) == "." && (flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0;
  });
}

// Written so that a failure fits where file content is expected: a table can then hold "greeting"
// and a failure in the same column.
std::string failure_text(Failure failure) {
  return std::string("failure ") + failure_name(failure);
}

// A fresh directory as drive C:, and no other drive.
class PosixFilesTest : public ::testing::Test {
 protected:
  // Runs before each test. The environment and the working directory belong to the whole process,
  // so both are put into a known state here rather than taken as the last test left them.
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's in this buffer, so `pattern` names the new
    // directory afterwards.
    std::string pattern = (fs::temp_directory_path() / "tarvolt-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The temporary directory may itself be reached through a link. The resolved form is kept
    // because working directories are compared with the drive's root, which is resolved too.
    root_ = fs::canonical(pattern);
    working_ = fs::current_path();
    // Drives set in the surrounding environment would otherwise show through; the lookup on D:
    // that must give path_not_found relies on this.
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
      unsetenv((std::string("TARVOLT_DRIVE_") + drive).c_str());
    }
    setenv("TARVOLT_DRIVE_C", root_.c_str(), 1);
  }

  // Leaves the temporary directory before removing it, as a test may have made it the working
  // directory. The removal takes an error_code so that a failure there does not throw out of the
  // teardown.
  void TearDown() override {
    fs::current_path(working_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Built at the first call, from calls_ as it is then. A test that injects a fault does so before
  // its first host(), or builds a PosixHost of its own from the changed calls.
  PosixHost& host() {
    if (!host_) host_ = std::make_unique<PosixHost>(calls_);
    return *host_;
  }

  // Makes missing directories on the way and replaces what the file held. The stream is a
  // temporary, closed at the end of the statement, so the bytes are in the file before the next
  // step looks.
  void put(const std::string& name, const std::string& content) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << content;
  }

  // A missing file gives "" just as an empty one does, so a test that expects an empty file has to
  // check the name with names_in as well.
  [[nodiscard]] std::string content_of(const std::string& name) const {
    std::ifstream file(root_ / name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  // Names that begin with a dot are listed too, which is how a hidden file left behind by a
  // replacement shows up.
  [[nodiscard]] std::set<std::string> names_in(const std::string& directory) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // What the host reads from the file, or the failure of opening it.
  std::string read_through_host(const std::string& path) {
    // A failed read ends the loop just as the end of the file does, so it appears as missing bytes
    // in the result; a failed opening is named in the text instead.
    const Outcome<FileHandle> opened = host().open_read(path);
    if (!opened.ok()) return failure_text(opened.failure);
    std::string bytes;
    char block[512];
    for (;;) {
      const Outcome<std::size_t> got = host().read(opened.value, block, sizeof block);
      if (!got.ok() || got.value == 0) break;
      bytes.append(block, got.value);
    }
    EXPECT_EQ(host().close(opened.value), Failure::none);
    return bytes;
  }

  // Opens the file for writing, writes `bytes` and closes it; the first
  // failure on the way, or none.
  Failure rewrite(const std::string& path, const std::string& bytes) {
    // After a successful opening, cut, write and close all run whatever the earlier ones answered,
    // since close is what releases the handle and decides whether to commit.
    const Outcome<FileHandle> opened = host().open_write(path);
    if (!opened.ok()) return opened.failure;
    const Failure cut = host().cut(opened.value);
    const Outcome<std::size_t> written = host().write(opened.value, bytes);
    const Failure closed = host().close(opened.value);
    if (cut != Failure::none) return cut;
    if (!written.ok()) {
      // The record keeps the write's failure in `broken`, and close has to answer with it; an
      // answer of none would mean that a partly written file had taken the target's place.
      EXPECT_EQ(closed, written.failure) << "a failed replacement must not commit";
      return written.failure;
    }
    return closed;
  }

  fs::path root_;
  fs::path working_;
  // The real system calls until a test replaces some of them.
  PosixCalls calls_;
  std::unique_ptr<PosixHost> host_;
};

// --- Drives ---

TEST_F(PosixFilesTest, DriveIsPresentWhenItsVariableNamesADirectory) {
  put("file", "");
  fs::create_directory(root_ / "d");
  struct Case {
    const char* value;  // nullptr: unset
    bool c_present;
  };
  // The working directory stands in for C: when the variable is unset or empty, not when it names
  // a directory that does not exist: such a value leaves the drive absent.
  const Case cases[] = {{nullptr, true}, {"", true}, {"/nonexistent/tarvolt", false}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("TARVOLT_DRIVE_C");
    } else {
      setenv("TARVOLT_DRIVE_C", c.value, 1);
    }
    setenv("TARVOLT_DRIVE_D", (root_ / "d").c_str(), 1);
    setenv("TARVOLT_DRIVE_E", (root_ / "file").c_str(), 1);
    // A host reads the variables once and keeps the result in drives_, so each case needs a new
    // one to see its own settings.
    PosixHost fresh(calls_);
    const std::string label = c.value == nullptr ? "unset" : c.value;
    EXPECT_EQ(fresh.drive_present('C'), c.c_present) << label;
    EXPECT_EQ(fresh.current_directory('C').has_value(), c.c_present) << label;
    EXPECT_TRUE(fresh.drive_present('D')) << label;
    EXPECT_FALSE(fresh.drive_present('E')) << "a file is no drive";
    EXPECT_FALSE(fresh.drive_present('F'));
    EXPECT_FALSE(fresh.current_directory('F').has_value());
  }
}

TEST_F(PosixFilesTest, DriveCDefaultsToTheWorkingDirectory) {
  put("here/hello.txt", "hello");
  // Both the working directory and the variable are changed before the first use of host(),
  // because the drives are worked out once and kept.
  fs::current_path(root_ / "here");
  unsetenv("TARVOLT_DRIVE_C");
  EXPECT_EQ(read_through_host(R"(C:\HELLO.TXT)"), "hello");
  EXPECT_EQ(host().current_directory('C'), "");
}

TEST_F(PosixFilesTest, CurrentDirectoryIsTheWorkingDirectoryBelowTheRoot) {
  fs::create_directories(root_ / "sp" / "cfg");
  // With this link as the drive's root, the working directory root_/sp does not begin with the
  // root as spelled. The expected "sp" comes out because the root is resolved before the two are
  // compared.
  fs::create_symlink(root_, root_ / "link-to-root");
  struct Case {
    fs::path drive_root;
    fs::path working;
    std::string expected;
  };
  const Case cases[] = {
      {root_, root_, ""},
      {root_, root_ / "sp" / "cfg", R"(sp\cfg)"},
      {root_ / "sp", "/", ""},                       // outside the drive
      {root_ / "link-to-root", root_ / "sp", "sp"},  // a root given through a link
  };
  for (const Case& c : cases) {
    setenv("TARVOLT_DRIVE_C", c.drive_root.c_str(), 1);
    fs::current_path(c.working);
    PosixHost fresh(calls_);
    EXPECT_EQ(fresh.current_directory('C'), c.expected) << c.working;
  }
}

// --- Finding names ---

TEST_F(PosixFilesTest, NamesAreMatchedWithoutRegardToTheCaseOfLetters) {
  put("sp/cfg/greeting.sp", "greeting");
  put("Mixed/File.TXT", "mixed");
  // Two files that differ in case alone, here and in "tie", so the test needs a file system that
  // tells cases apart. For ABC in "tie", "Abc" wins over "abc" because 'A' (0x41) sorts before 'a'
  // (0x61).
  put("exact/abc", "abc");
  put("exact/ABC", "ABC");
  put("tie/abc", "abc");
  put("tie/Abc", "Abc");
  // The last two bytes are é in UTF-8. CAF folds to caf and the same two bytes match as they are,
  // while \xc3\x89, the capital É, must not be folded to them.
  put("caf\xc3\xa9", "accented");
  struct Case {
    const char* path;
    std::string expected;
  };
  // A missing last name is not_found, anything unfit before it path_not_found: NAME.DAT gives the
  // first in cfg, which exists, and the second in run, which does not. A file used as a directory
  // and a ".." step count as the latter, even where the ".." would lead back to an existing file.
  const Case cases[] = {
      {R"(C:\SP\CFG\GREETING.SP)", "greeting"},
      {"c:/sp/Cfg/greeting.SP", "greeting"},
      {R"(C:\SP\\CFG\GREETING.SP)", "greeting"},
      {R"(C:\MIXED\FILE.TXT)", "mixed"},
      {R"(C:\EXACT\abc)", "abc"},  // the exact name, though "ABC" comes first in byte order
      {R"(C:\TIE\ABC)", "Abc"},    // no exact name: the lowest in byte order
      {"C:\\CAF\xc3\xa9", "accented"},
      {"C:\\CAF\xc3\x89", failure_text(Failure::not_found)},  // only ASCII letters fold
      {R"(C:\SP\CFG\NAME.DAT)", failure_text(Failure::not_found)},
      {R"(C:\SP\RUN\NAME.DAT)", failure_text(Failure::path_not_found)},
      {R"(C:\SP\CFG\GREETING.SP\X)", failure_text(Failure::path_not_found)},
      {R"(C:\SP\..\SP\CFG\GREETING.SP)", failure_text(Failure::path_not_found)},
      {R"(D:\SP\CFG\GREETING.SP)", failure_text(Failure::path_not_found)},
  };
  for (const Case& c : cases) EXPECT_EQ(read_through_host(c.path), c.expected) << c.path;
}

TEST_F(PosixFilesTest, ADirectoryCannotBeOpenedForReading) {
  fs::create_directories(root_ / "sp" / "cfg");
  // The kernel opens a directory for reading without complaint; the refusal comes from open_read,
  // which looks at the status afterwards and answers as for EISDIR. The drive's root gets the same
  // answer.
  EXPECT_EQ(host().open_read(R"(C:\SP\CFG)").failure, Failure::access_denied);
  EXPECT_EQ(host().open_read(R"(C:\)").failure, Failure::access_denied);
}

// A run looks its two paths up three times; each directory is listed once,
// and a file made in between is found by the next lookup.
TEST_F(PosixFilesTest, EachDirectoryIsListedOnce) {
  put("sp/cfg/greeting.sp", "@Welkom\r\n");
  put("sp/run/name.dat", "Piet\r\n");
  // Shared, because the host holds a copy of the calls and with it a copy of the wrapper; through
  // the pointer both still write to the vector examined here.
  auto listed = std::make_shared<std::vector<std::string>>();
  // The original is copied out first, so that the wrapper calls it and not itself.
  auto real = calls_.opendir;
  calls_.opendir = [real, listed](const char* directory) {
    listed->push_back(fs::path(directory).filename().string());
    return real(directory);
  };
  for (const char* path : {R"(C:\SP\CFG\GREETING.SP)", R"(C:\SP\RUN\NAME.DAT)"}) {
    const Outcome<FileHandle> opened = host().open_read(path);
    ASSERT_TRUE(opened.ok()) << path;
    EXPECT_EQ(host().close(opened.value), Failure::none);
  }
  EXPECT_EQ(rewrite(R"(C:\SP\CFG\GREETING.SP)", "@Info\r\n"), Failure::none);
  // The first path lists the root, sp and cfg, the second adds run, and the rewrite adds none: it
  // goes to the location remembered when the file was read.
  EXPECT_EQ(listed->size(), 4U) << "the drive's root, sp, cfg and run";

  // This lookup fails with the listing of cfg already kept. create drops the listings before and
  // after it makes the file; without the second clearing, the rewrite below could miss the new
  // name.
  EXPECT_EQ(host().open_write(R"(C:\SP\CFG\NEW.SP)").failure, Failure::not_found);
  EXPECT_EQ(host().create(R"(C:\SP\CFG\NEW.SP)"), Failure::none);
  EXPECT_EQ(rewrite(R"(C:\SP\CFG\NEW.SP)", "new"), Failure::none);
  EXPECT_EQ(content_of("sp/cfg/new.sp"), "new");
}

// A listing may miss a name while another process renames it (btrfs's
// does): the name is found all the same where a look finds it, in lower
// case; a name there as the program spells it needs no listing at all.
TEST_F(PosixFilesTest, ANameALookFindsIsFoundWhateverTheListingShows) {
  struct Case {
    const char* what;
    const char* laid;
    std::size_t listings;
  };
  // The lower-case file is reached past three listings, of the root, sp and cfg. The upper-case
  // one matches the path as given at every step, so no directory is listed.
  const Case cases[] = {
      {"a listing that misses the name", "sp/cfg/greeting.sp", 3},
      {"the name as spelled", "SP/CFG/GREETING.SP", 0},
  };
  for (const Case& c : cases) {
    // Both spellings go, since a lower-case tree left from the first case would stand beside the
    // upper-case one of the second.
    fs::remove_all(root_ / "sp");
    fs::remove_all(root_ / "SP");
    put(c.laid, "greeting");
    PosixCalls calls = calls_;
    auto listed = std::make_shared<std::size_t>(0);
    calls.opendir = [real = calls.opendir, listed](const char* directory) {
      ++*listed;
      return real(directory);
    };
    // Passes over greeting.sp by handing out the entry after it, or the end when there is none.
    // The file stays on disk, so a direct look can still find what the listing hides.
    calls.readdir = [real = calls.readdir](DIR* listing) {
      dirent* entry = real(listing);
      if (entry != nullptr && std::string_view(entry->d_name) == "greeting.sp") {
        entry = real(listing);
      }
      return entry;
    };
    host_ = std::make_unique<PosixHost>(calls);
    EXPECT_EQ(read_through_host(R"(C:\SP\CFG\GREETING.SP)"), "greeting") << c.what;
    EXPECT_EQ(*listed, c.listings) << c.what;
  }
}

TEST_F(PosixFilesTest, AFailedListingIsClassified) {
  put("sp/cfg/greeting.sp", "greeting");
  PosixCalls unreadable = calls_;
  // readdir returns null both at the end and on failure, and errno alone tells them apart. Taking
  // this failure for the end would pass a half-read listing off as a whole one.
  fail_nth(unreadable.readdir, 1, EIO);
  EXPECT_EQ(PosixHost(unreadable).open_read(R"(C:\SP\CFG\GREETING.SP)").failure,
            Failure::device_fault);
  // The C library's listing needs memory of its own.
  PosixCalls short_of_memory = calls_;
  // Must come out as out_of_memory, not as a missing directory, although the directory could not
  // be opened.
  fail_nth(short_of_memory.opendir, 1, ENOMEM);
  EXPECT_EQ(PosixHost(short_of_memory).open_read(R"(C:\SP\CFG\GREETING.SP)").failure,
            Failure::out_of_memory);
}

// --- Creating ---

TEST_F(PosixFilesTest, CreateMakesAnEmptyFileWithALowerCaseName) {
  put("sp/cfg/Old.Sp", "old");
  EXPECT_EQ(host().create(R"(C:\SP\CFG\GREETING.SP)"), Failure::none);
  // Old.Sp is found without regard to case, so create answers none and makes nothing. A second
  // file old.sp would show in the names below, and a cut one in the content.
  EXPECT_EQ(host().create(R"(C:\SP\CFG\OLD.SP)"), Failure::none);
  EXPECT_EQ(names_in("sp/cfg"), (std::set<std::string>{"Old.Sp", "greeting.sp"}));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "");
  EXPECT_EQ(content_of("sp/cfg/Old.Sp"), "old");
  // The missing directory run is not made on the way; create adds the last name and nothing else.
  EXPECT_EQ(host().create(R"(C:\SP\RUN\NAME.DAT)"), Failure::path_not_found);
}

TEST_F(PosixFilesTest, ANewEntryWithoutRoomIsAFullDirectory) {
  fs::create_directories(root_ / "sp");
  // ENOSPC is disk_full elsewhere, but creation_failure_of turns it into directory_full for a call
  // that makes an entry. Asking for O_CREAT leaves the opening of the directory alone.
  posix_testing::fail_openat_where(calls_, ENOSPC,
                                   [](const char*, int flags) { return (flags & O_CREAT) != 0; });
  EXPECT_EQ(host().create(R"(C:\SP\NEW.TXT)"), Failure::directory_full);
}

// --- Reading and writing ---

TEST_F(PosixFilesTest, InterruptedAndPartialCallsGoOn) {
  put("sp/cfg/greeting.sp", "old");
  // One interruption in all: the name is compared first, so other openings do not use it up, and
  // the exchange then gives true a single time. The flag is shared so that copies of the calls
  // agree on whether it is spent.
  posix_testing::fail_openat_where(
      calls_, EINTR, [once = std::make_shared<bool>(true)](const char* path, int /*flags*/) {
        return std::string_view(path) == "greeting.sp" && std::exchange(*once, false);
      });
  fail_nth(calls_.read, 1, EINTR);
  EXPECT_EQ(read_through_host(R"(C:\SP\CFG\GREETING.SP)"), "old");

  auto real_write = calls_.write;
  // Takes at most three bytes a call. With the second call interrupted, the ten bytes go as 3,
  // none, 3, 3 and 1; the interrupted call must neither lose nor repeat any.
  calls_.write = [real_write](int descriptor, const void* bytes, std::size_t size) {
    return real_write(descriptor, bytes, std::min<std::size_t>(size, 3));
  };
  fail_nth(calls_.write, 2, EINTR);
  // The host from host() still holds the calls as they were before the write was wrapped, so the
  // second half needs one of its own.
  PosixHost fresh(calls_);
  const Outcome<FileHandle> opened = fresh.open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  const Outcome<std::size_t> written = fresh.write(opened.value, "0123456789");
  EXPECT_EQ(written.value, 10U);
  EXPECT_EQ(written.failure, Failure::none);
  EXPECT_EQ(fresh.close(opened.value), Failure::none);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "0123456789");
}

TEST_F(PosixFilesTest, AFullDiskGivesTheCountTaken) {
  put("sp/cfg/greeting.sp", "old");
  auto real_write = calls_.write;
  // At most four bytes a call: the first write takes "0123", the second finds the disk full, and
  // the host reports 4 together with the failure.
  calls_.write = [real_write](int descriptor, const void* bytes, std::size_t size) {
    return real_write(descriptor, bytes, std::min<std::size_t>(size, 4));
  };
  fail_nth(calls_.write, 2, ENOSPC);
  const Outcome<FileHandle> opened = host().open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  const Outcome<std::size_t> written = host().write(opened.value, "0123456789");
  EXPECT_EQ(written.value, 4U);
  EXPECT_EQ(written.failure, Failure::disk_full);
  // The failed write marked the replacement as broken, so close repeats disk_full instead of
  // committing four bytes over "old".
  EXPECT_EQ(host().close(opened.value), Failure::disk_full);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "old");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

// The sizes asked of read(2) through `calls`, from now on.
std::shared_ptr<std::vector<std::size_t>> record_reads(PosixCalls& calls) {
  // Has to be called before the host is built, or the host will hold the unwrapped read. The sizes
  // are those asked for, not those obtained.
  auto sizes = std::make_shared<std::vector<std::size_t>>();
  auto real = calls.read;
  calls.read = [real, sizes](int descriptor, void* buffer, std::size_t size) {
    sizes->push_back(size);
    return real(descriptor, buffer, size);
  };
  return sizes;
}

// The caller decides how far ahead to read a regular file; the host reads
// what it is asked and tells the kernel the file is read from start to end.
TEST_F(PosixFilesTest, ARegularFileMayBeReadAheadAndIsReadAsAsked) {
  // 12988 bytes, deliberately no multiple of the 512 read at a time, so the last block is a short
  // one.
  std::string content(3 * 4096 + 700, '\0');
  // 251 is prime, so the pattern does not line up with blocks of 512 or 4096 bytes, and a block
  // repeated or misplaced changes the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  put("big", content);
  auto advice = std::make_shared<std::vector<int>>();
  calls_.fadvise = [advice](int descriptor, off_t offset, off_t length, int kind) {
    advice->push_back(kind);
    return ::posix_fadvise(descriptor, offset, length, kind);
  };
  const auto sizes = record_reads(calls_);
  EXPECT_EQ(read_through_host(R"(C:\BIG)"), content);
  EXPECT_EQ(*advice, std::vector<int>{POSIX_FADV_SEQUENTIAL});
  // 12988 / 512 is 25 full blocks; two more reads follow, one that gets the remaining 188 bytes
  // and one that gets 0 at the end. Each asks for 512, which shows that the host neither enlarges
  // nor splits a request.
  EXPECT_EQ(*sizes, std::vector<std::size_t>(content.size() / 512 + 2, 512));

  const Outcome<FileHandle> opened = host().open_read(R"(C:\BIG)");
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(host().may_read_ahead(opened.value));
  EXPECT_EQ(host().close(opened.value), Failure::none);
}

// Bytes no longer needed are dropped from the cache as asked, from any
// thread, for a file opened for reading only; the advice failing changes
// nothing, and the bytes read the same afterwards.
TEST_F(PosixFilesTest, BytesReadAreForgottenAsAsked) {
  const std::string content(3 * 4096, 'f');
  put("big", content);
  struct Advice {
    off_t offset;
    off_t length;
    int kind;
    // Lets the vectors below be compared whole, order included.
    bool operator==(const Advice&) const = default;
  };
  auto advice = std::make_shared<std::vector<Advice>>();
  auto fails = std::make_shared<bool>(false);
  calls_.fadvise = [advice, fails](int descriptor, off_t offset, off_t length, int kind) {
    // Opening the file for reading gives advice of its own, POSIX_FADV_SEQUENTIAL, which is left
    // out so that the list holds the requests to forget alone.
    if (kind == POSIX_FADV_DONTNEED) advice->push_back({offset, length, kind});
    // posix_fadvise returns its error number instead of setting errno, so the failure is imitated
    // by returning EINVAL.
    return *fails ? EINVAL : ::posix_fadvise(descriptor, offset, length, kind);
  };
  const Outcome<FileHandle> opened = host().open_read(R"(C:\BIG)");
  ASSERT_TRUE(opened.ok());
  // The vector has no lock: joining the thread before the next call is what keeps the two
  // additions apart and in a fixed order.
  ASSERT_TRUE(host().start_thread([&] { host().forget_cached(opened.value, 4096, 8192); }));
  host().join_threads();
  *fails = true;
  host().forget_cached(opened.value, 0, 4096);
  EXPECT_EQ(*advice, (std::vector<Advice>{{4096, 8192, POSIX_FADV_DONTNEED},
                                          {0, 4096, POSIX_FADV_DONTNEED}}));
  // Filled with a byte the file does not contain, so any part left unread differs from the
  // content.
  std::string read_back(content.size(), 'x');
  EXPECT_EQ(host().read_at(opened.value, 0, read_back.data(), read_back.size()).value,
            content.size());
  EXPECT_EQ(read_back, content);
  EXPECT_EQ(host().close(opened.value), Failure::none);

  advice->clear();
  const Outcome<FileHandle> writing = host().open_write(R"(C:\BIG)");
  ASSERT_TRUE(writing.ok());
  // A file opened for writing is not in OpenMode::read, so forget_cached returns before it gives
  // any advice.
  host().forget_cached(writing.value, 0, 4096);
  EXPECT_TRUE(advice->empty());
  host().discard(writing.value);
}

// Threads read a file at positions at once, each its own part, and a read
// past the end is the end; a thread that cannot start is said so.
TEST_F(PosixFilesTest, AFileIsReadAtPositionsOnThreads) {
  std::string content(100000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  put("big", content);
  const Outcome<FileHandle> opened = host().open_read(R"(C:\BIG)");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host().size_at_opening(opened.value), content.size());
  std::string read_back(content.size(), 'x');
  std::atomic<int> failed{0};
  constexpr std::size_t parts = 4;
  for (std::size_t part = 0; part < parts; ++part) {
    // `part` is captured by value because the loop moves on while the thread runs. With 100000
    // bytes in four parts, part 1 covers 25000 up to but not including 50000, so the threads write
    // to separate stretches of the buffer.
    ASSERT_TRUE(host().start_thread([&, part] {
      const std::size_t begin = part * content.size() / parts;
      const std::size_t end = (part + 1) * content.size() / parts;
      const Outcome<std::size_t> got =
          host().read_at(opened.value, begin, read_back.data() + begin, end - begin);
      if (!got.ok() || got.value != end - begin) ++failed;
    }));
  }
  // The count and the buffer are looked at after the join, when no thread can still be writing to
  // them.
  host().join_threads();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(read_back, content);
  char byte = 0;
  // Reading at the very end is a success with 0 bytes, not a failure.
  EXPECT_EQ(host().read_at(opened.value, content.size(), &byte, 1).value, 0U);
  EXPECT_EQ(host().close(opened.value), Failure::none);

  PosixCalls failing = calls_;
  // start_thread must answer false and leave the task unrun, and joining afterwards must return
  // although nothing was started.
  fail_nth(failing.start_thread, 1, EAGAIN);
  PosixHost without_threads(std::move(failing));
  bool ran = false;
  EXPECT_FALSE(without_threads.start_thread([&ran] { ran = true; }));
  without_threads.join_threads();
  EXPECT_FALSE(ran);
}

TEST_F(PosixFilesTest, ADeviceIsReadInTheCallersBlocks) {
  // /dev/zero never ends, so the test reads two blocks by hand; read_through_host, which goes on
  // until the end, would not return.
  fs::create_symlink("/dev/zero", root_ / "zero");
  const auto sizes = record_reads(calls_);
  const Outcome<FileHandle> opened = host().open_read(R"(C:\ZERO)");
  ASSERT_TRUE(opened.ok());
  char block[512];
  EXPECT_FALSE(host().may_read_ahead(opened.value));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(host().read(opened.value, block, sizeof block).value, 512U);
  EXPECT_EQ(*sizes, (std::vector<std::size_t>{512, 512}));
  EXPECT_EQ(host().close(opened.value), Failure::none);
}

TEST_F(PosixFilesTest, HandlesAreReusedAndDeadOnesRefused) {
  put("a", "a");
  put("b", "b");
  const FileHandle first = host().open_read(R"(C:\A)").value;
  const FileHandle second = host().open_read(R"(C:\B)").value;
  EXPECT_NE(first, second);
  EXPECT_EQ(host().close(first), Failure::none);
  EXPECT_EQ(host().close(first), Failure::other);
  char byte = 0;
  EXPECT_EQ(host().read(first, &byte, 1).failure, Failure::other);
  // The number of a closed handle is given out again, here for another file. A handle kept after
  // its close is therefore refused just until its place is taken, then names the newer file.
  EXPECT_EQ(host().open_read(R"(C:\B)").value, first);
  // The earlier handle keeps its own descriptor and position, untouched by the closing and reuse
  // of the first.
  EXPECT_EQ(host().read(second, &byte, 1).value, 1U);
  EXPECT_EQ(byte, 'b');
}

// --- Opening for writing ---

TEST_F(PosixFilesTest, OpenWriteRefusesWhatCannotBeWrittenInPlace) {
  fs::create_directories(root_ / "sp" / "cfg");
  EXPECT_EQ(host().open_write(R"(C:\SP\CFG\GREETING.SP)").failure, Failure::not_found);
  EXPECT_EQ(host().open_write(R"(C:\SP\CFG)").failure, Failure::access_denied);
  EXPECT_EQ(host().open_write(R"(C:\SP\RUN\NAME.DAT)").failure, Failure::path_not_found);
  put("sp/cfg/greeting.sp", "old");
  // One open_write opens the directory first and then the target for writing, so the second openat
  // is the target's. EROFS there has to reach the caller as write_protected before any new file is
  // made.
  fail_nth(calls_.openat, 2, EROFS);  // after the directory's
  PosixHost read_only_medium(calls_);
  EXPECT_EQ(read_only_medium.open_write(R"(C:\SP\CFG\GREETING.SP)").failure,
            Failure::write_protected);
}

TEST_F(PosixFilesTest, ReadOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  put("sp/cfg/greeting.sp", "old");
  fs::permissions(root_ / "sp/cfg/greeting.sp", fs::perms::owner_read);
  EXPECT_EQ(host().open_write(R"(C:\SP\CFG\GREETING.SP)").failure, Failure::access_denied);
}

// --- The commit ---

TEST_F(PosixFilesTest, CloseReplacesTheContentAndKeepsThePermissionBits) {
  put("sp/cfg/greeting.sp", "old content\r\n");
  // The replacement is a different file with bits of its own, so 0640 survives just because the
  // commit gives it the target's permissions.
  fs::permissions(root_ / "sp/cfg/greeting.sp", fs::perms(0640));
  const Outcome<FileHandle> opened = host().open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host().cut(opened.value), Failure::none);
  EXPECT_EQ(host().write(opened.value, "new\r\n").value, 5U);
  // The bytes written so far sit in the new file; the target's name leads to the old content until
  // close.
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "old content\r\n") << "changed before the commit";
  EXPECT_EQ(host().close(opened.value), Failure::none);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new\r\n");
  EXPECT_EQ(fs::status(root_ / "sp/cfg/greeting.sp").permissions(), fs::perms(0640));
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

TEST_F(PosixFilesTest, CloseKeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  put("sp/cfg/greeting.sp", "old");
  // Ids other than root's: a new file made by this process would belong to user 0 if the owner
  // were not carried over.
  ASSERT_EQ(chown((root_ / "sp/cfg/greeting.sp").c_str(), 4321, 4322), 0);
  EXPECT_EQ(rewrite(R"(C:\SP\CFG\GREETING.SP)", "new"), Failure::none);
  struct stat status {};
  ASSERT_EQ(stat((root_ / "sp/cfg/greeting.sp").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321U);
  EXPECT_EQ(status.st_gid, 4322U);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
}

TEST_F(PosixFilesTest, ASymbolicLinkStaysAndTheFileItLeadsToIsReplaced) {
  put("store/greeting.txt", "old");
  fs::create_directories(root_ / "sp" / "cfg");
  // A relative link is resolved from the directory it lies in, so two steps up from sp/cfg lead to
  // the root and then to store.
  fs::create_symlink("../../store/greeting.txt", root_ / "sp/cfg/greeting.sp");
  EXPECT_EQ(rewrite(R"(C:\SP\CFG\GREETING.SP)", "new"), Failure::none);
  EXPECT_TRUE(fs::is_symlink(root_ / "sp/cfg/greeting.sp"));
  EXPECT_EQ(fs::read_symlink(root_ / "sp/cfg/greeting.sp"), "../../store/greeting.txt");
  EXPECT_EQ(content_of("store/greeting.txt"), "new");
  // The replacement is made beside the file itself, not beside the link, so store is where a
  // leftover would lie.
  EXPECT_EQ(names_in("store"), std::set<std::string>{"greeting.txt"});
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

TEST_F(PosixFilesTest, ADirectoryThatCannotBeFlushedDoesNotFailTheCommit) {
  put("sp/cfg/greeting.sp", "old");
  // The first fsync is the file's, the second the directory's. EINVAL is what fsync gives for
  // something that cannot be flushed, and the commit goes on; EIO at the same step fails it, as
  // the table of the next test shows.
  fail_nth(calls_.fsync, 2, EINVAL);
  EXPECT_EQ(rewrite(R"(C:\SP\CFG\GREETING.SP)", "new"), Failure::none);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
}

TEST_F(PosixFilesTest, EveryFailedStepLeavesTheTargetAsItWas) {
  struct Case {
    const char* step;
    std::function<void(PosixCalls&)> inject;
    Failure failure;
  };
  // The faults strike at different times: some stop open_write, some the cut or the write, the
  // rest show up at close. ENOSYS has no entry among the sorted errors and comes out as other. The
  // directory's flush follows the exchange, so the old content is back in that case because the
  // commit undid it.
  const Case cases[] = {
      {"temporary file", [](PosixCalls& c) { fail_temporary_file(c, ENOSPC); },
       Failure::directory_full},
      {"random name", [](PosixCalls& c) { fail_nth(c.getrandom, 1, ENOSYS); }, Failure::other},
      {"permission bits", [](PosixCalls& c) { fail_nth(c.fchmod, 1, EIO); }, Failure::device_fault},
      {"cut", [](PosixCalls& c) { fail_nth(c.ftruncate, 1, EIO); }, Failure::device_fault},
      {"first write", [](PosixCalls& c) { fail_nth(c.write, 1, EIO); }, Failure::device_fault},
      {"file flush", [](PosixCalls& c) { fail_nth(c.fsync, 1, EIO); }, Failure::device_fault},
      {"file close", [](PosixCalls& c) { posix_testing::fail_close_of_new_file(c, EIO); },
       Failure::device_fault},
      {"hidden name", [](PosixCalls& c) { fail_nth(c.linkat, 1, EIO); }, Failure::device_fault},
      {"exchange", [](PosixCalls& c) { fail_nth(c.renameat2, 1, EBUSY); },
       Failure::sharing_violation},
      {"directory open", [](PosixCalls& c) { fail_directory_opening(c, EMFILE); },
       Failure::too_many_files},
      {"directory flush", [](PosixCalls& c) { fail_nth(c.fsync, 2, EIO); }, Failure::device_fault},
  };
  for (const Case& c : cases) {
    // Lays the old content anew and starts from plain calls, so no case inherits the fault or the
    // files of the one before.
    put("sp/cfg/greeting.sp", "old content\r\n");
    PosixCalls calls;
    c.inject(calls);
    PosixHost fresh(calls);
    const Outcome<FileHandle> opened = fresh.open_write(R"(C:\SP\CFG\GREETING.SP)");
    Failure failure = opened.failure;
    if (opened.ok()) {
      const Failure cut = fresh.cut(opened.value);
      const Outcome<std::size_t> written = fresh.write(opened.value, std::string(600, 'n'));
      const Failure closed = fresh.close(opened.value);
      failure = cut != Failure::none ? cut : written.failure;
      // Holds for a fault in the cut or the write too: close must report it again, as the
      // replacement is then not committed.
      EXPECT_EQ(closed, c.failure) << c.step;
    }
    // Still none here means that opening, cut and write all succeeded and the fault fell in close,
    // whose answer has just been checked.
    if (failure == Failure::none) failure = c.failure;
    EXPECT_EQ(failure, c.failure) << c.step;
    EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "old content\r\n") << c.step;
    EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"}) << c.step;
  }
}

TEST_F(PosixFilesTest, DiscardLeavesTheTargetAsItWas) {
  put("sp/cfg/greeting.sp", "old");
  const Outcome<FileHandle> opened = host().open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host().cut(opened.value), Failure::none);
  host().write(opened.value, "new");
  host().discard(opened.value);
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "old");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
  EXPECT_EQ(host().close(opened.value), Failure::other) << "the handle is gone";
}

TEST_F(PosixFilesTest, AHostThatEndsWithAnOpenWriterCommitsNothing) {
  put("sp/cfg/greeting.sp", "old");
  const Outcome<FileHandle> opened = host().open_write(R"(C:\SP\CFG\GREETING.SP)");
  ASSERT_TRUE(opened.ok());
  host().write(opened.value, "new");
  // The destructor drops each file still open, and dropping a replacement abandons it where close
  // would have committed it.
  host_.reset();
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "old");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

// --- Writing in place ---

// Writes "new" over the start of the file without cutting it first: a file
// written in place shows it at once, a replacement only after the commit.
bool shows_write_at_once(PosixHost& host, const std::string& path,
                         const std::function<std::string()>& content) {
  // The order matters: the content is taken between the write and the cut. Written in place, "old
  // content" reads "new content" at that point, hence the look at the start alone; the cut at
  // position 3 then leaves "new". A replacement would still show "old content".
  const Outcome<FileHandle> opened = host.open_write(path);
  // An ASSERT macro returns without a value, which a function returning bool cannot do, so the
  // check is followed by a return of its own.
  EXPECT_TRUE(opened.ok()) << path;
  if (!opened.ok()) return false;
  EXPECT_EQ(host.write(opened.value, "new").value, 3U);
  const bool at_once = content().starts_with("new");
  EXPECT_EQ(host.cut(opened.value), Failure::none);
  EXPECT_EQ(host.close(opened.value), Failure::none);
  return at_once;
}

TEST_F(PosixFilesTest, AFileWithASecondHardLinkIsWrittenInPlace) {
  put("sp/cfg/greeting.sp", "old content");
  // Putting a new file in place of one name would leave the other with the old content; writing in
  // place changes what both names lead to.
  fs::create_hard_link(root_ / "sp/cfg/greeting.sp", root_ / "sp/cfg/other.sp");
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\CFG\GREETING.SP)",
                                  [this] { return content_of("sp/cfg/greeting.sp"); }));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
  EXPECT_EQ(content_of("sp/cfg/other.sp"), "new");
  EXPECT_EQ(fs::hard_link_count(root_ / "sp/cfg/greeting.sp"), 2U);
}

TEST_F(PosixFilesTest, ADirectoryThatTakesNoNewFileMeansWritingInPlace) {
  put("sp/cfg/greeting.sp", "old content");
  // A refusal by permission leads to writing in place, while ENOSPC at the same step fails the
  // opening, as the table of failed steps has it.
  fail_temporary_file(calls_, EACCES);
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\CFG\GREETING.SP)",
                                  [this] { return content_of("sp/cfg/greeting.sp"); }));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

// A directory that may not be read can be neither cleared of leftovers nor
// flushed after a rename.
TEST_F(PosixFilesTest, ADirectoryThatMayNotBeReadMeansWritingInPlace) {
  put("sp/cfg/greeting.sp", "old content");
  // As with the new file, the error decides: EACCES falls back to writing in place, whereas EMFILE
  // is reported as a failure.
  fail_directory_opening(calls_, EACCES);
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\CFG\GREETING.SP)",
                                  [this] { return content_of("sp/cfg/greeting.sp"); }));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

TEST_F(PosixFilesTest, AReadOnlyDirectoryMeansWritingInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  put("sp/cfg/greeting.sp", "old content");
  fs::permissions(root_ / "sp/cfg", fs::perms(0555));
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\CFG\GREETING.SP)",
                                  [this] { return content_of("sp/cfg/greeting.sp"); }));
  // Write permission is given back so that the teardown can remove the file in this directory.
  fs::permissions(root_ / "sp/cfg", fs::perms(0755));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
}

TEST_F(PosixFilesTest, AnOwnerThatCannotBeGivenMeansWritingInPlace) {
  put("sp/cfg/greeting.sp", "old content");
  // A new file with the wrong owner would change who holds the target, so it is given up and the
  // old file, which keeps its owner, is written. The names below show that the new one did not
  // stay behind.
  fail_nth(calls_.fchown, 1, EPERM);
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\CFG\GREETING.SP)",
                                  [this] { return content_of("sp/cfg/greeting.sp"); }));
  EXPECT_EQ(content_of("sp/cfg/greeting.sp"), "new");
  EXPECT_EQ(names_in("sp/cfg"), std::set<std::string>{"greeting.sp"});
}

TEST_F(PosixFilesTest, APipeIsWrittenInPlaceAndNeverCut) {
  fs::create_directories(root_ / "sp");
  ASSERT_EQ(mkfifo((root_ / "sp/pipe").c_str(), 0600), 0);
  // The reader comes first, since opening a pipe for writing waits until there is one; O_NONBLOCK
  // keeps the reader's own opening from waiting for a writer.
  const int reader = open((root_ / "sp/pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string received;
  // Reading takes the bytes out of the pipe, so what arrived is kept in `received`. The cut that
  // follows answers none without touching the pipe, which has no length to shorten.
  EXPECT_TRUE(shows_write_at_once(host(), R"(C:\SP\PIPE)", [&] {
    char bytes[16];
    const ssize_t got = ::read(reader, bytes, sizeof bytes);
    if (got > 0) received.assign(bytes, static_cast<std::size_t>(got));
    return received;
  }));
  ::close(reader);
  EXPECT_EQ(names_in("sp"), std::set<std::string>{"pipe"});
}

TEST_F(PosixFilesTest, ADeviceIsWrittenInPlace) {
  fs::create_directories(root_ / "sp");
  fs::create_symlink("/dev/null", root_ / "sp/null");
  const Outcome<FileHandle> opened = host().open_write(R"(C:\SP\NULL)");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(host().cut(opened.value), Failure::none);
  EXPECT_EQ(host().write(opened.value, "new").value, 3U);
  EXPECT_EQ(host().close(opened.value), Failure::none);
  // Both the link and the device must outlast the write: a rename would have put a plain file
  // where one of them was.
  EXPECT_TRUE(fs::is_symlink(root_ / "sp/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// --- Asking without writing ---

// Every entry below the drive's root, the root too, with all that a change
// would show: type and mode, size, inode, and the times of change.
std::set<std::string> state_of(const fs::path& root) {
  std::set<std::string> state;
  auto add = [&](const fs::path& path) {
    struct stat status {};
    // lstat describes a link itself, not the file it leads to, so a link that was replaced or
    // redone is noticed. The time of last access is left out, as mere reading may change it.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    state.insert(
        path.string() + " " + std::to_string(status.st_mode) + " " +
        std::to_string(status.st_size) + " " + std::to_string(status.st_ino) + " " +
        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
        std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec));
  };
  // The iterator gives what lies below the root but not the root, whose own times change when an
  // entry is made or removed in it.
  add(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  return state;
}

// Makes the opening of the greeting file itself for writing fail with `error`.
void fail_opening_the_target(PosixCalls& calls, int error) {
  // The access mode is a value within O_ACCMODE, not a set of separate flags, and O_RDONLY is 0;
  // it has to be masked out and compared.
  posix_testing::fail_openat_where(calls, error, [](const char* path, int flags) {
    return std::string_view(path) == "greeting.sp" && (flags & O_ACCMODE) == O_WRONLY;
  });
}

// The check answers what open_write answers, and changes nothing on the way:
// no file made or cut, no leftover of an earlier run cleared (the clock is
// put an hour on, so that open_write would clear the one laid here), every
// time as before.
TEST_F(PosixFilesTest, CheckWriteAnswersAsOpenWriteAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    int error = 0;  // of the opening of the file itself, 0 for none
  };
  const fs::path greeting = root_ / "sp/cfg/greeting.sp";
  const auto file = [&] { put("sp/cfg/greeting.sp", "old\r\n"); };
  const Case cases[] = {
      {"a file", file},
      {"a missing file", [&] { fs::create_directories(greeting.parent_path()); }},
      {"a missing directory", [&] { fs::create_directories(root_ / "sp"); }},
      {"a directory", [&] { fs::create_directories(greeting); }},
      {"a link to a file",
       [&] {
         put("store/greeting.txt", "old\r\n");
         fs::create_directories(greeting.parent_path());
         fs::create_symlink("../../store/greeting.txt", greeting);
       }},
      {"a dangling link",
       [&] {
         fs::create_directories(greeting.parent_path());
         fs::create_symlink("nowhere", greeting);
       }},
      {"a pipe with a reader",
       [&] {
         fs::create_directories(greeting.parent_path());
         ASSERT_EQ(mkfifo(greeting.c_str(), 0600), 0);
       }},
      {"a file refused", file, EACCES},
      {"a read-only medium", file, EROFS},
      {"a program being run", file, ETXTBSY},
      {"a device fault", file, EIO},
  };
  calls_.now = [] { return std::time(nullptr) + 3600; };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "sp");
    fs::remove_all(root_ / "store");
    c.lay();
    put("sp/cfg/.greeting.sp.0123456789abcdef", "left\r\n");
    PosixCalls calls = calls_;
    if (c.error != 0) fail_opening_the_target(calls, c.error);
    // open_write on a pipe would wait without a reader, so one is opened for that case; it comes
    // before the state is taken, so the comparison covers the check alone.
    const int reader = fs::is_fifo(greeting) ? open(greeting.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const std::set<std::string> before = state_of(root_);
    // The host is a temporary, gone before the state is compared, so anything its destructor did
    // would show as well.
    const Failure checked = PosixHost(calls).check_write(R"(C:\SP\CFG\GREETING.SP)");
    EXPECT_EQ(state_of(root_), before) << c.what;

    // The real opening comes after the comparison, because it may clear the leftover and make a
    // new file, and it has a host of its own so that nothing remembered by the check can help it.
    PosixHost real(calls);
    const Outcome<FileHandle> opened = real.open_write(R"(C:\SP\CFG\GREETING.SP)");
    EXPECT_STREQ(failure_name(checked), failure_name(opened.failure)) << c.what;
    // Discarded rather than closed: only the answer of the opening is wanted, not a commit.
    if (opened.ok()) real.discard(opened.value);
    if (reader >= 0) ::close(reader);
  }
}

// The run would wait for a reader of the pipe; the check does not.
TEST_F(PosixFilesTest, CheckWriteTakesAPipeWithoutAReaderForOneThatOpens) {
  fs::create_directories(root_ / "sp");
  ASSERT_EQ(mkfifo((root_ / "sp/pipe").c_str(), 0600), 0);
  // Nothing reads this pipe, so an opening for writing that waits would hang the test here; the
  // answer has to come without one.
  EXPECT_EQ(host().check_write(R"(C:\SP\PIPE)"), Failure::none);
  EXPECT_EQ(host().check_write(R"(C:\SP\NONE)"), Failure::not_found);
}

}  // namespace
}  // namespace tarvolt::platform
