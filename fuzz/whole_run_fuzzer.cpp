// A whole run over an in-memory drive: greeting file and name list from the
// input, and perhaps one host failure at a call the input picks. The run must
// end in the report with the new greeting file, or in the notice with the old
// one; nothing else may become of the greeting file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "channels/channels.h"
#include "platform/testing/faulty_host.h"
#include "platform/testing/memory_host.h"
#include "runlife/start_up.h"

namespace {

using tarvolt::Text;
using tarvolt::platform::Call;
using tarvolt::platform::Failure;

const Text greeting_path = "C:\\SP\\CFG\\GREETING.SP";
const Text names_path = "C:\\SP\\RUN\\NAME.DAT";
const Text notice =
    "Er is een fout onstaan tijden het wijzigen van de GREETING.SP\r\n"
    "Controleer of de directory's goed zijn ingedeeld!\r\nLees: TARVOLT.TXT\r\n\r\n";

void require(bool holds) {
  if (!holds) std::abort();
}

struct Expected {
  Text report;
  Text greeting;
};

// What a complete pass over these files gives, read item by item on a host
// of its own; nothing when the files cannot be read through.
std::optional<Expected> complete_pass(const Text& greeting, const Text& names) {
  tarvolt::platform::MemoryHost host;
  host.add_file("C:\\G", greeting);
  host.add_file("C:\\N", names);
  tarvolt::TextStore temporaries;
  tarvolt::Channels channels(host, temporaries);
  std::string retained[500];
  int retained_count = 0;
  std::string name_list[10];
  int name_count = 0;
  try {
    channels.open_input("C:\\G", 1);
    while (channels.at_end(1) == tarvolt::truth_false) {
      Text item(channels.read_item(1));
      if (!item.starts_with('@')) continue;
      if (retained_count == 500) return std::nullopt;
      retained[retained_count++] = std::move(item);
    }
    channels.open_input("C:\\N", 2);
    while (name_count < 10 && channels.at_end(2) == tarvolt::truth_false) {
      name_list[name_count++] = channels.read_item(2);
    }
  } catch (const tarvolt::RunError&) {
    return std::nullopt;
  }
  Expected expected;
  expected.report =
      "\r\nTarvolt v1.0\r\nBy R. Duvank  Vrund.\r\n\r\nConnecttekst in GREETING.SP is "
      "aangepast.\r\nAantal Calls:  " +
      std::to_string(retained_count) + " \r\n\r\n";
  for (int r = 0; r < retained_count; ++r) {
    expected.greeting += retained[r] + "\r\n";
    for (int n = 0; n < name_count; ++n) expected.greeting += name_list[n] + "\r\n";
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool faulty = input.ConsumeBool();
  static constexpr Call calls[] = {Call::open_read, Call::open_write, Call::create, Call::read,
                                   Call::write,     Call::cut,        Call::close};
  const Call call = input.PickValueInArray(calls);
  const auto failure = static_cast<Failure>(input.ConsumeIntegralInRange<int>(
      static_cast<int>(Failure::not_found), static_cast<int>(Failure::other)));
  const int nth = input.ConsumeIntegralInRange(1, 12);
  const bool has_names = input.ConsumeBool();
  const Text old_greeting = input.ConsumeRandomLengthString(1 << 16);
  const Text names = input.ConsumeRemainingBytesAsString();

  tarvolt::platform::MemoryHost memory;
  memory.add_file(greeting_path, old_greeting);
  if (has_names) memory.add_file(names_path, names);
  memory.add_directory("C:\\SP\\RUN");
  tarvolt::platform::FaultyHost host(memory);
  if (faulty) host.fail(call, failure, nth);

  int code = -1;
  try {
    tarvolt::start_up(host);
  } catch (const tarvolt::platform::ProcessExit& exit) {
    code = exit.code;
  }
  const std::optional<Text> greeting = memory.file(greeting_path);
  require(greeting.has_value());
  if (code == 1) {
    require(memory.output.ends_with(notice));
    require(*greeting == old_greeting);
    return 0;
  }
  const std::optional<Expected> expected = complete_pass(old_greeting, has_names ? names : "");
  if (code == 0) {
    require(has_names && expected.has_value());
    require(memory.output == expected->report);
    require(*greeting == expected->greeting);
    require(memory.open_file_count() == 0);
    return 0;
  }
  // A default report: the greeting file is still one of the two.
  require(code == 255);
  require(*greeting == old_greeting || (expected && *greeting == expected->greeting));
  return 0;
}
