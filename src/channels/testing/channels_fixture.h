#pragma once

// Test-only: the channels over an in-memory host, wrapped for faults and for
// watching the host calls.

#include <string>
#include <vector>

#include "channels/channels.h"
#include "errors/testing/raised_by.h"
#include "platform/testing/faulty_host.h"
#include "platform/testing/memory_host.h"

namespace tarvolt {

struct ChannelsFixture {
  explicit ChannelsFixture(std::size_t store_limit = TextStore::largest_size)
      : temporaries(store_limit) {}

  // The file calls since the log was last cleared, such as "write 512",
  // without the drive and directory questions of the canonical path.
  std::vector<std::string> file_calls() const {
    static const char* const names[] = {"drive_present", "current_directory",
                                        "open_read",     "open_write",
                                        "create",        "read",
                                        "write",         "cut",
                                        "close",         "discard",
                                        "write_output",  "check_write",
                                        "read_at",       "start_thread"};
    std::vector<std::string> calls;
    for (const platform::FaultyHost::Logged& entry : host.log()) {
      if (entry.call == platform::Call::drive_present ||
          entry.call == platform::Call::current_directory) {
        continue;
      }
      std::string call = names[static_cast<int>(entry.call)];
      if (entry.call == platform::Call::write || entry.call == platform::Call::read ||
          entry.call == platform::Call::read_at) {
        call.append(" ").append(std::to_string(entry.size));
      }
      calls.push_back(call);
    }
    return calls;
  }

  platform::MemoryHost memory;
  platform::FaultyHost host{memory};
  TextStore temporaries;
  Channels channels{host, temporaries};
};

}  // namespace tarvolt
