#include "channels/canonical_path.h"

#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error_codes.h"

namespace tarvolt {

namespace {

constexpr char current_drive = 'C';
constexpr std::size_t longest_canonical_path = 129;
constexpr std::size_t longest_name = 8;
constexpr std::size_t longest_extension = 3;

bool is_separator(char byte) {
  return byte == '\\' || byte == '/';
}

bool is_bad_byte(char byte) {
  constexpr std::string_view bad_characters = "\"+,:;<=>[]|*?";
  return static_cast<unsigned char>(byte) < 0x20 ||
         bad_characters.find(byte) != std::string_view::npos;
}

char upper_case(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

[[noreturn]] void bad_name() {
  raise_error(error::bad_file_name);
}

// Takes a leading "X:" off `rest` and gives the drive it names, or the
// current drive when there is none.
char take_drive(platform::Host& host, std::string_view& rest) {
  char drive = current_drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = upper_case(rest[0]);
    rest.remove_prefix(2);
  }
  if (drive < 'A' || drive > 'Z' || !host.drive_present(drive)) {
    raise_error(error::device_unavailable);
  }
  return drive;
}

// The current directory of `drive` between backslashes; the host gives ""
// for the root, which is a single backslash.
Text directory_prefix(platform::Host& host, char drive) {
  const std::optional<std::string> directory = host.current_directory(drive);
  if (!directory) raise_error(error::device_unavailable);
  if (directory->empty()) return "\\";
  return "\\" + *directory + "\\";
}

// A name component cut to eight bytes of name and three of extension: a
// ninth byte of name gets a full stop put in front of it.
Text short_name(std::string_view component) {
  Text name;
  bool has_stop = false;
  std::size_t name_length = 0;
  std::size_t extension_length = 0;
  for (const char byte : component) {
    if (byte == '.') {
      if (has_stop) bad_name();
      has_stop = true;
      name += byte;
    } else if (!has_stop && name_length < longest_name) {
      ++name_length;
      name += byte;
    } else {
      if (!has_stop) {
        has_stop = true;
        name += '.';
      }
      if (extension_length < longest_extension) {
        ++extension_length;
        name += byte;
      }
    }
  }
  return name;
}

// The components below the root, each kept with the separator that stood
// before it (the first one follows the root directly), "." and ".." resolved
// as they come.
class ComponentStack {
 public:
  explicit ComponentStack(std::size_t prefix_length) : length_(prefix_length) {}

  void add(char separator, std::string_view component) {
    if (component == ".") return;
    if (component == "..") {
      if (pieces_.empty()) bad_name();  // above the root
      length_ -= pieces_.back().size();
      pieces_.pop_back();
      return;
    }
    if (component.starts_with('.')) bad_name();
    Text piece = pieces_.empty() ? Text() : Text(1, separator);
    piece += short_name(component);
    length_ += piece.size();
    if (length_ > longest_canonical_path) bad_name();
    pieces_.push_back(std::move(piece));
  }

  Text joined() const {
    Text path;
    for (const Text& piece : pieces_) path += piece;
    return path;
  }

 private:
  std::vector<Text> pieces_;
  std::size_t length_;
};

// `full` begins with the root separator; every byte after it is checked,
// upper-cased and sorted into its component.
Text build_path(char drive, std::string_view full) {
  Text path{drive, ':', full.front()};
  ComponentStack stack(path.size());
  Text component;
  char separator = full.front();
  for (const char byte : full.substr(1)) {
    if (is_separator(byte)) {
      stack.add(separator, component);
      separator = byte;
      component.clear();
    } else {
      if (is_bad_byte(byte)) bad_name();
      component += upper_case(byte);
    }
  }
  stack.add(separator, component);
  return path + stack.joined();
}

}  // namespace

// The path becomes a field of the channel record: without memory for it,
// there is no memory for the record either.
Text canonical_path(platform::Host& host, std::string_view path) {
  try {
    std::string_view rest = path;
    const char drive = take_drive(host, rest);
    if (!rest.empty() && is_separator(rest.front())) return build_path(drive, rest);
    return build_path(drive, directory_prefix(host, drive) + Text(rest));
  } catch (const std::bad_alloc&) {
    raise_error(error::out_of_memory);
  }
}

}  // namespace tarvolt
