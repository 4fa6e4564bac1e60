/*
 * Compares whole cause lines with their expected text, so a change of wording, punctuation or
 * order of parts shows here. Two helpers build the failure record that the channels would have
 * left, one for a read that failed and one for a failed open. Both copy the code and site of an
 * error, because cause_line uses a record only when it belongs to the error it is given. The tests
 * then vary the file's bytes, the host's names and words, the detail, the error itself and the
 * origin of the drive, with an in-memory host in place of the real one.
 */
#include "runlife/cause_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {
namespace {

constexpr const char* greeting = R"(C:\SP\CFG\GREETING.SP)";
// The site counts as well as the code: a later test raises the same code from 8 instead of 7 and
// expects the record to be ignored.
const RunError raised{5, CallSite{"item_reader.cpp", 7}};

// `bytes_taken` counts from 1, and 0 means that no byte was taken, which leaves out both the line
// number and the byte note. With `may_read_again` false the byte is still named, but the file is
// not opened to count lines.
FailureRecord reading_at(std::uint64_t bytes_taken, bool may_read_again = true) {
  FailureRecord known;
  known.code = raised.code;
  known.site = raised.site;
  known.step = CauseStep::reading;
  known.set_path(greeting);
  known.bytes_taken = bytes_taken;
  known.may_read_again = may_read_again;
  return known;
}

// Sets no `bytes_taken`, and the lines expected from these records have neither a line number nor
// a byte note.
FailureRecord opening(const RunError& error, std::string_view path) {
  FailureRecord known;
  known.code = error.code;
  known.site = error.site;
  known.step = CauseStep::opening;
  known.set_path(path);
  return known;
}

// The line is 1 and the LFs before the byte, read again from the file; a file
// that cannot be read again, or no longer that far, gives the byte alone.
TEST(CauseLine, TheLineIsCountedOnlyWhereTheFileCanBeReadAgain) {
  struct Case {
    const char* name;
    FailureRecord known;
    const char* greeting_bytes;  // nullptr: no such file any more
    // The expected text up to the error words, which are the same for each case and are added in
    // the loop.
    std::string line;
  };
  // The parenthesis opens here because the byte note, where there is one, comes inside it before
  // the error.
  const std::string wording = ": an item longer than 32,766 bytes (";
  const std::string error = "error 5, Illegal function call)\n";
  const Case cases[] = {
      {"first byte", reading_at(1), "\nx",
       R"(tarvolt: C:\SP\CFG\GREETING.SP:1)" + wording + "byte 1; "},
      {"after two LFs", reading_at(4), "a\n\nbc",
       R"(tarvolt: C:\SP\CFG\GREETING.SP:3)" + wording + "byte 4; "},
      {"the LF itself", reading_at(2), "a\nb",
       R"(tarvolt: C:\SP\CFG\GREETING.SP:1)" + wording + "byte 2; "},
      {"no separators", reading_at(1234567), nullptr,
       R"(tarvolt: C:\SP\CFG\GREETING.SP)" + wording + "byte 1234567; "},
      {"a pipe", reading_at(3, false), "a\nb",
       R"(tarvolt: C:\SP\CFG\GREETING.SP)" + wording + "byte 3; "},
      {"shorter now", reading_at(9), "a\nb",
       R"(tarvolt: C:\SP\CFG\GREETING.SP)" + wording + "byte 9; "},
      {"gone", reading_at(3), nullptr, R"(tarvolt: C:\SP\CFG\GREETING.SP)" + wording + "byte 3; "},
      {"nothing taken", reading_at(0), "a\nb", R"(tarvolt: C:\SP\CFG\GREETING.SP)" + wording},
  };
  for (const Case& c : cases) {
    platform::MemoryHost host;
    // A null pointer leaves the host without the file, so the count of lines has nothing to open.
    if (c.greeting_bytes != nullptr) host.add_file(greeting, c.greeting_bytes);
    EXPECT_EQ(cause_line(host, c.known, raised), c.line + error) << c.name;
  }
}

TEST(CauseLine, TheHostsNameAndWordsWhereTheyTellMore) {
  struct Case {
    const char* name;
    // In the expected lines this takes the place of the path's "C:"; without it the DOS path
    // stands at the head.
    std::optional<std::string> host_prefix;
    std::string words;
    std::string line;
  };
  // Under "/srv" the two names differ, so the DOS path is repeated in the parentheses. "c:"
  // differs from "C:" only in case, which names_alike folds, so nothing is repeated and the error
  // follows the parenthesis at once.
  const Case cases[] = {
      {"host name", "/srv", "",
       R"(tarvolt: /srv\SP\CFG\GREETING.SP: the file does not exist (C:\SP\CFG\GREETING.SP; )"},
      {"the same name in other letters", "c:", "",
       R"(tarvolt: c:\SP\CFG\GREETING.SP: the file does not exist ()"},
      {"the system's words", std::nullopt, "No such file or directory",
       R"(tarvolt: C:\SP\CFG\GREETING.SP: the file does not exist ()"},
  };
  const RunError missing{error::file_not_found, CallSite{"channels.cpp", 3}};
  for (const Case& c : cases) {
    platform::MemoryHost host;
    host.host_name_prefix = c.host_prefix;
    FailureRecord known = opening(missing, greeting);
    known.host_words = c.words;
    // The system's words come after the closing parenthesis, and their colon appears only when
    // there are words.
    const std::string words = c.words.empty() ? "" : ": " + c.words;
    EXPECT_EQ(cause_line(host, known, missing), c.line + "error 53, File not found)" + words + "\n")
        << c.name;
  }
}

// Where one error has causes the operator mends apart, the wording tells which.
TEST(CauseLine, TheDetailOfAFailureChoosesItsWording) {
  struct Case {
    ErrorCode code;
    CauseDetail detail;
    std::string line;
  };
  // The first two pairs each hold one code twice, so only the detail can account for the different
  // wording.
  const Case cases[] = {
      {error::too_many_files, CauseDetail::none,
       "no further file can be opened or made (error 67, Too many files)"},
      {error::too_many_files, CauseDetail::vanished,
       "the file went away as it was opened for writing (another program removed or renamed "
       "it) (error 67, Too many files)"},
      {error::path_not_found, CauseDetail::none,
       "a directory on its path does not exist (error 76, Path not found)"},
      {error::path_not_found, CauseDetail::link_loop,
       "symbolic links on its path lead in a circle (error 76, Path not found)"},
      // A detail that has no wording of its own for the error changes nothing.
      {error::file_not_found, CauseDetail::link_loop,
       "the file does not exist (error 53, File not found)"},
  };
  for (const Case& c : cases) {
    platform::MemoryHost host;
    const RunError refused{c.code, CallSite{"channels.cpp", 9}};
    // The record is made from the same error that is passed below; otherwise cause_line would drop
    // the detail and choose the wording by code alone.
    FailureRecord known = opening(refused, greeting);
    known.detail = c.detail;
    EXPECT_EQ(cause_line(host, known, refused),
              R"(tarvolt: C:\SP\CFG\GREETING.SP: )" + c.line + "\n");
  }
}

// What the channels knew of another error says nothing of this one.
TEST(CauseLine, ARecordOfAnotherRaiseIsLeftAside) {
  platform::MemoryHost host;
  FailureRecord known = reading_at(3);
  // Would appear at the end of the line if the record were used, as its path would at the head;
  // the expected lines have neither.
  known.host_words = "Input/output error";
  struct Case {
    RunError raised;
    const char* line;
  };
  // The first case keeps the site and changes the code, the second keeps the code and changes the
  // site, and the third changes both. The last error has no number, so its text stands in the
  // parentheses without "error" before it.
  const Case cases[] = {
      {RunError{error::disk_full, raised.site},
       "tarvolt: the disk is full (error 61, Disk full)\n"},
      {RunError{raised.code, CallSite{"item_reader.cpp", 8}},
       "tarvolt: the run could not go on (error 5, Illegal function call)\n"},
      {RunError{error::string_space_corrupt, CallSite{}},
       "tarvolt: the run could not go on (String space corrupt)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(cause_line(host, known, c.raised), c.line);
}

// A drive that is not there is named with the setting that placed it, so
// the operator can mend that setting.
TEST(CauseLine, AMissingDriveNamesItsVariableAndWhatItFound) {
  using Found = platform::DriveOrigin::Found;
  struct Case {
    const char* path;
    std::optional<platform::DriveOrigin> origin;
    std::string line;
  };
  const std::string error = " (error 68, Device unavailable)";
  // The account of the drive replaces both the path and the usual wording. The drive is taken from
  // the path: "d:" is reported as D, and "NAME.DAT", which names no drive, as C. In the last case
  // the host cannot tell the origin, so the line falls back to the path and the wording for the
  // code.
  const Case cases[] = {
      {R"(C:\SP\CFG\GREETING.SP)",
       platform::DriveOrigin{"TARVOLT_DRIVE_C", "/srv/bss", "", Found::no_directory, {}},
       "tarvolt: drive C: is TARVOLT_DRIVE_C=/srv/bss, which is no directory" + error},
      {R"(C:\SP\CFG\GREETING.SP)",
       platform::DriveOrigin{"TARVOLT_DRIVE_C", "/srv/bss", "", Found::nothing, {}},
       "tarvolt: drive C: is TARVOLT_DRIVE_C=/srv/bss, which does not exist" + error},
      {R"(C:\SP\CFG\GREETING.SP)",
       platform::DriveOrigin{
           "TARVOLT_DRIVE_C", std::nullopt, "the working directory", Found::nothing, {}},
       "tarvolt: drive C: TARVOLT_DRIVE_C is unset, and the working directory used instead "
       "does not exist" +
           error},
      {R"(d:\NAME.DAT)",
       platform::DriveOrigin{"TARVOLT_DRIVE_D", "/srv/x", "", Found::unreachable,
                             "Permission denied"},
       "tarvolt: drive D: is TARVOLT_DRIVE_D=/srv/x, which cannot be reached" + error +
           ": Permission denied"},
      {"NAME.DAT", platform::DriveOrigin{"TARVOLT_DRIVE_C", std::nullopt, "", Found::nothing, {}},
       "tarvolt: drive C: TARVOLT_DRIVE_C is unset, and nothing stands in for it" + error},
      {R"(C:\SP\CFG\GREETING.SP)", std::nullopt,
       R"(tarvolt: C:\SP\CFG\GREETING.SP: the device is not there)" + error},
  };
  // Device unavailable is the one code for which cause_line asks the host where a drive came from.
  const RunError missing{error::device_unavailable, CallSite{"canonical_path.cpp", 4}};
  for (const Case& c : cases) {
    platform::MemoryHost host;
    host.origin = c.origin;
    EXPECT_EQ(cause_line(host, opening(missing, c.path), missing), c.line + "\n") << c.line;
  }
}

}  // namespace
}  // namespace tarvolt
