/*
 * Puts a log and a list of planned faults in front of another host. Each override first passes
 * through next(), which logs the call and counts down the faults set for its kind; the override
 * then either answers with the fault or forwards to the inner host. Faults are used up when they
 * hit, so later calls go through again.
 */
#include "platform/testing/faulty_host.h"

#include <algorithm>
#include <utility>

#include "platform/testing/failure_names.h"

namespace tarvolt::platform {

// Faults add up and count down independently: one set with nth 1 and another with nth 2 for the
// same call fail the next two calls. An nth of 0 does not hit the next call, since the countdown
// is lowered before it is compared with 0.
void FaultyHost::fail(Call call, Failure failure, int nth) {
  faults_.push_back(Fault{call, nth, failure, 0, false});
}

// The flag, not the failure, marks a short write, because Failure::none would otherwise read as an
// ordinary fault with no error.
void FaultyHost::write_short(std::size_t taken, int nth) {
  faults_.push_back(Fault{Call::write, nth, Failure::none, taken, true});
}

// The call is logged before the faults are looked at, so failed calls are in the log too. The loop
// does not stop at a hit, because every fault of this kind must count this call; if two fall due
// together, both are used up and the one added last decides.
const FaultyHost::Fault* FaultyHost::next(Call call, std::size_t size) {
  log_.push_back(Logged{call, size});
  const Fault* hit = nullptr;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->call == call && --it->countdown == 0) {
      // Copied out before the erase destroys the element. The pointer returned stays good until a
      // later fault hits and overwrites hit_.
      hit_ = *it;
      hit = &hit_;
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return hit;
}

bool FaultyHost::drive_present(char drive) {
  next(Call::drive_present);
  return inner().drive_present(drive);
}

std::optional<std::string> FaultyHost::current_directory(char drive) {
  next(Call::current_directory);
  return inner().current_directory(drive);
}

Outcome<FileHandle> FaultyHost::open_read(const std::string& path) {
  if (const Fault* fault = next(Call::open_read)) return {{}, fault->failure};
  return inner().open_read(path);
}

Outcome<FileHandle> FaultyHost::open_write(const std::string& path) {
  if (const Fault* fault = next(Call::open_write)) return {{}, fault->failure};
  return inner().open_write(path);
}

Failure FaultyHost::create(const std::string& path) {
  if (const Fault* fault = next(Call::create)) return fault->failure;
  return inner().create(path);
}

Failure FaultyHost::check_write(const std::string& path) {
  if (const Fault* fault = next(Call::check_write)) return fault->failure;
  return inner().check_write(path);
}

Outcome<std::size_t> FaultyHost::read(FileHandle file, char* buffer, std::size_t size) {
  if (const Fault* fault = next(Call::read, size)) return {0, fault->failure};
  return inner().read(file, buffer, size);
}

Outcome<std::size_t> FaultyHost::read_at(FileHandle file, std::uint64_t offset, char* buffer,
                                         std::size_t size) {
  if (const Fault* fault = next(Call::read_at, size)) return {0, fault->failure};
  return inner().read_at(file, offset, buffer, size);
}

bool FaultyHost::start_thread(std::function<void()> work) {
  if (next(Call::start_thread) != nullptr) return false;
  return inner().start_thread(std::move(work));
}

Outcome<std::size_t> FaultyHost::write(FileHandle file, std::string_view bytes) {
  if (const Fault* fault = next(Call::write, bytes.size())) {
    if (!fault->short_write) return {0, fault->failure};
    // With 10 bytes given and `taken` 3, the inner host gets 3 and its count goes back to the
    // caller, while the log shows 10. The min keeps a larger `taken` from reporting more than was
    // given.
    return inner().write(file, bytes.substr(0, std::min(fault->taken, bytes.size())));
  }
  return inner().write(file, bytes);
}

Failure FaultyHost::cut(FileHandle file) {
  if (const Fault* fault = next(Call::cut)) return fault->failure;
  return inner().cut(file);
}

Failure FaultyHost::close(FileHandle file) {
  if (const Fault* fault = next(Call::close)) {
    // A failed close still releases the handle, as the real one does.
    inner().discard(file);
    return fault->failure;
  }
  return inner().close(file);
}

void FaultyHost::discard(FileHandle file) {
  next(Call::discard);
  inner().discard(file);
}

void FaultyHost::write_output(std::string_view bytes) {
  if (const Fault* fault = next(Call::write_output, bytes.size())) {
    // Output has no result to return, so the failure is kept for output_failure(). The first one
    // stays, even when later output gets through.
    if (output_failed_ == Failure::none) output_failed_ = fault->failure;
    return;
  }
  inner().write_output(bytes);
}

std::optional<std::string> FaultyHost::output_failure() {
  if (output_failed_ != Failure::none) return std::string(failure_name(output_failed_));
  return inner().output_failure();
}

}  // namespace tarvolt::platform
