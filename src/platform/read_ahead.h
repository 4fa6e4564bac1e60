#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tarvolt::platform {

// Bytes read from a file ahead of its reader and handed out in the sizes the
// reader asks for, so that many small reads cost one host call.
class ReadAhead {
 public:
  static constexpr std::size_t capacity = std::size_t{64} * 1024;

  bool empty() const { return next_ == end_; }

  // Copies up to `size` buffered bytes to `buffer`; gives how many.
  std::size_t take(char* buffer, std::size_t size);

  // Where the next read from the file puts up to `capacity` bytes; call
  // filled() with the count it got. Only when empty(). Nothing when there is
  // no memory for it.
  char* room();
  void filled(std::size_t count);

 private:
  struct Release {
    void operator()(char* bytes) const { std::free(bytes); }  // NOLINT(cppcoreguidelines-no-malloc)
  };
  // Made at the first read, so writers never pay for it, and left
  // uninitialised, so a small file touches only the pages it fills. Had
  // with malloc, since the nothrow forms of new throw and catch inside, and
  // throwing may need the very memory that has run out.
  std::unique_ptr<char, Release> bytes_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tarvolt::platform
