#include "reading/host_failures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channels/testing/channels_fixture.h"
#include "errors/error_codes.h"

namespace tarvolt {
namespace {

using platform::Call;
using platform::Failure;

constexpr const char* old_content = "old content\r\n";

// Every kind of failure a host can report.
constexpr Failure every_failure[] = {
    Failure::not_found,         Failure::path_not_found,  Failure::access_denied,
    Failure::sharing_violation, Failure::write_protected, Failure::disk_full,
    Failure::directory_full,    Failure::too_many_files,  Failure::no_such_unit,
    Failure::out_of_paper,      Failure::not_ready,       Failure::unknown_medium,
    Failure::device_timeout,    Failure::write_fault,     Failure::device_fault,
    Failure::out_of_memory,     Failure::other,
};

constexpr FileStep every_step[] = {FileStep::open_input, FileStep::open_output, FileStep::create,
                                   FileStep::read,       FileStep::write,       FileStep::close};

// Each host call of a channel's life that can fail, and the way to it.
struct Step {
  const char* name;
  FileStep step;
  Call call;
  std::function<void(Channels&)> action;
  bool stays_open;                     // channel 1 after the failure, as before a read or a write
  Failure no_failure = Failure::none;  // a failure this step takes as a way on
};

const Step steps[] = {
    {"opening for input", FileStep::open_input, Call::open_read,
     [](Channels& c) { c.open_input("old.txt", 1); }, false},
    {"opening for output", FileStep::open_output, Call::open_write,
     [](Channels& c) { c.open_output("old.txt", 1); }, false,
     Failure::not_found},  // the file is created and opened again
    {"creating for output", FileStep::create, Call::create,
     [](Channels& c) { c.open_output("new.txt", 1); }, false},
    {"reading", FileStep::read, Call::read,
     [](Channels& c) {
       c.open_input("old.txt", 1);
       c.at_end(1);
     },
     true},
    {"writing", FileStep::write, Call::write,
     [](Channels& c) {
       c.open_output("old.txt", 1);
       c.write_line(1, Text(600, 'w'));
     },
     true},
    {"cutting", FileStep::write, Call::cut,
     [](Channels& c) {
       c.open_output("old.txt", 1);
       c.write_line(1, Text(600, 'w'));
     },
     true},
    {"closing", FileStep::close, Call::close,
     [](Channels& c) {
       c.open_output("old.txt", 1);
       c.write_line(1, "x");
       c.close_channel(1);
     },
     false},
};

// Whatever the host reports at whatever step: the number of that step's
// rules, the file as it was, and the channel either gone with its host file
// or, after a read or a write, still open and holding it until it goes. A
// full disk (61) closes the channel whatever the step.
TEST(HostFailures, EveryFailureAtEveryStepKeepsTheFileAndReleasesTheChannel) {
  for (const Step& step : steps) {
    for (const Failure failure : every_failure) {
      if (failure == step.no_failure) continue;
      SCOPED_TRACE(std::string(step.name) + ", failure " +
                   std::to_string(static_cast<int>(failure)));
      ChannelsFixture f;
      f.memory.add_file("C:\\OLD.TXT", old_content);
      f.host.fail(step.call, failure);
      const ErrorCode error = file_error(step.step, failure);
      EXPECT_EQ(raised_by([&] { step.action(f.channels); }), error);
      EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
      const bool open_after = step.stays_open && error != error::disk_full;
      EXPECT_EQ(f.channels.is_open(1), open_after);
      if (open_after) f.channels.discard_channel(1);
      EXPECT_EQ(f.memory.open_file_count(), 0U);
      EXPECT_EQ(f.memory.file("C:\\OLD.TXT"), old_content);
    }
  }
}

// A failure of the hardware, of sharing or of memory is told by the same
// number whatever the channel was doing; the rest depend on the step.
TEST(HostFailures, DeviceFailuresMeanTheSameAtEveryStep) {
  const Failure device_failures[] = {Failure::sharing_violation, Failure::write_protected,
                                     Failure::no_such_unit,      Failure::out_of_paper,
                                     Failure::write_fault,       Failure::not_ready,
                                     Failure::unknown_medium,    Failure::device_timeout,
                                     Failure::device_fault,      Failure::out_of_memory};
  for (const Failure failure : device_failures) {
    for (const FileStep step : every_step) {
      EXPECT_EQ(file_error(step, failure), file_error(FileStep::open_input, failure))
          << static_cast<int>(failure) << " at step " << static_cast<int>(step);
    }
  }
  EXPECT_NE(file_error(FileStep::open_input, Failure::other),
            file_error(FileStep::open_output, Failure::other));
}

// The numbers the documentation of the channels and of the run-time errors
// names for each failure.
TEST(HostFailures, DocumentedNumbers) {
  struct Case {
    FileStep step;
    Failure failure;
    ErrorCode error;
  };
  const Case cases[] = {
      {FileStep::open_input, Failure::not_found, error::file_not_found},
      {FileStep::open_input, Failure::other, error::file_not_found},
      {FileStep::open_input, Failure::path_not_found, error::path_not_found},
      {FileStep::open_input, Failure::too_many_files, error::too_many_files},
      {FileStep::open_output, Failure::other, error::too_many_files},
      {FileStep::create, Failure::directory_full, error::too_many_files},
      {FileStep::create, Failure::other, error::path_file_access_error},
      {FileStep::open_input, Failure::access_denied, error::path_file_access_error},
      {FileStep::read, Failure::other, error::path_file_access_error},
      {FileStep::write, Failure::disk_full, error::disk_full},
      {FileStep::close, Failure::disk_full, error::disk_full},
      {FileStep::read, Failure::sharing_violation, error::permission_denied},
      {FileStep::open_output, Failure::write_protected, error::permission_denied},
      {FileStep::read, Failure::no_such_unit, error::device_unavailable},
      {FileStep::read, Failure::out_of_paper, error::out_of_paper},
      {FileStep::read, Failure::write_fault, error::device_fault},
      {FileStep::read, Failure::not_ready, error::disk_not_ready},
      {FileStep::read, Failure::unknown_medium, error::disk_media_error},
      {FileStep::read, Failure::device_timeout, error::device_timeout},
      {FileStep::read, Failure::device_fault, error::device_io_error},
      {FileStep::open_output, Failure::out_of_memory, error::out_of_memory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_error(c.step, c.failure), c.error)
        << "step " << static_cast<int>(c.step) << ", failure " << static_cast<int>(c.failure);
  }
}

}  // namespace
}  // namespace tarvolt
