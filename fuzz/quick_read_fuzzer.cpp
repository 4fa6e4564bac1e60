// The block scanner against the exact reader. The exact way collects every
// item byte by byte and stores it in item_buffer, keeping the items that
// begin with "@", as the run's loop reads it. The quick way is the run's own
// loop: dropped items skipped in whole blocks, the last of them standing for
// all in item_buffer. Both must give the same items, the same error at the
// same byte, the same store account and the same item_buffer. The input picks
// the buffer size (the 512-byte buffer or a window), how full the store is to
// begin with, whether the quick way also reads the file in parts (of sizes
// the input gives, so that their edges fall anywhere, and in windows of
// their own size, the parts the reader has passed dropped from the cache and
// never read again), and the file, written in a code that favours the bytes
// with a meaning and can make items near the longest an item may be. Each
// form of the scan the processor runs (AVX-512BW, AVX2, SSE2) is checked
// against its plain form from each of the first 64 offsets.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <memory>

#include "counting_host.h"
#include "errors/raise_error.h"
#include "reading/block_scanner.h"
#include "reading/item_reader.h"
#include "reading/stop_bytes.h"
#include "texts/text_store.h"
#include "update/item_buffer.h"

namespace {

using fuzzing::CountingHost;
using fuzzing::require;

using tarvolt::ItemReader;
using tarvolt::Text;
using tarvolt::TextStore;

// Buffer sizes: the reader's own 512 bytes, windows of odd sizes that put
// their edges everywhere, and the read window itself.
constexpr std::array<std::size_t, 6> buffer_sizes{512, 64, 100, 1000, 4096, 65536};
// The windows of the parts: too small to pass an item, odd, and the real one.
constexpr std::array<std::size_t, 4> part_windows{128, 333, 4096, 65536};

// How the quick way reads in parts: the edges between them and the windows.
struct Parts {
  std::vector<std::uint64_t> edges;  // none: not in parts
  std::size_t window = 0;
};

// A code byte for the number of parts and their window, and a byte for each
// part's size, from 1 byte to 32 KiB; the last part ends past the file's end.
Parts decode_parts(const std::uint8_t*& data, std::size_t& size) {
  Parts parts;
  if (size == 0) return parts;
  const std::uint8_t code = *data++;
  --size;
  const std::size_t count = code % 9U;
  if (count == 0) return parts;
  parts.window = part_windows[(code / 9U) % part_windows.size()];
  parts.edges.push_back(0);
  for (std::size_t i = 0; i < count && size != 0; ++i, ++data, --size) {
    const std::uint64_t bytes = 1 + std::uint64_t{*data} * *data / 2;
    parts.edges.push_back(parts.edges.back() + bytes);
  }
  parts.edges.push_back(parts.edges.back() + std::size_t{96} * 1024);
  return parts;
}

// Lines of the bulk of a greeting file, `count` of them, in the shapes the
// block scan passes and those it must stop at: blanks around some, tabs
// around some, a comma or NULs in some, a comma last in some (an empty item
// after it), quoted items with commas, line ends or blanks after them, CR LF
// or CR alone at their ends.
void add_lines(std::string& bytes, std::size_t code, std::size_t count) {
  for (std::size_t line = 0; line < count; ++line) {
    const std::string word(1 + (code + line * 7) % 23, static_cast<char>('a' + line % 26));
    switch ((code + line) % 14) {
      case 1:
        bytes += "  " + word + " ";
        break;
      case 2:
        bytes += word + ", b";
        break;
      case 3:
        bytes += "\t " + word + " \t";
        break;
      case 4:
        bytes += "\"" + word + ", c\r\nd\"";
        break;
      case 5:
        bytes += " \"" + word + "\"  ";
        break;
      case 6:
        bytes += word + std::string(1, '\0') + "e\0";
        break;
      case 7:
        bytes += "\"" + word + "\" ,f";
        break;
      // Where the scan must stop: a quote that is only a byte of a plain
      // item, an LF CR that joins lines, the mark.
      case 8:
        bytes += word + "\"g, h\"";
        break;
      case 9:
        bytes += "\t\"" + word + ", i\" j";
        break;
      case 10:
        bytes += std::string(1, '\0') + "\"" + word + ",k\"";
        break;
      case 11:
        bytes += word + "\n\rl";
        break;
      case 12:
        bytes += "@" + word;
        break;
      case 13:
        bytes += word + ",";
        break;
      default:
        bytes += word;
    }
    bytes += (code + line) % 11 == 3 ? "\r" : "\r\n";
  }
}

// Bytes of the file: a quarter of the codes stand for a byte with a meaning,
// some for letters, most for as many lines as the next code says (up to 63),
// and the last sixteen for a run of letters less the next code: up to 6,144
// bytes, or 32,768 less up to 255, around the longest item (32,766 bytes).
// At most 96 KiB in all, past the edge of a read window, and few enough that
// each input reads quickly.
std::string decode(const std::uint8_t* data, std::size_t size) {
  static constexpr char meaningful[] = {',', '\r', '\n', '\0', 0x1A, '"', ' ', '\t', '@', 'x'};
  constexpr std::size_t most = std::size_t{96} * 1024;
  std::string bytes;
  for (std::size_t i = 0; i < size && bytes.size() < most; ++i) {
    const std::uint8_t code = data[i];
    if (code < 0x40) {
      bytes += meaningful[code % sizeof meaningful];
    } else if (code < 0x50) {
      bytes += static_cast<char>('A' + (code - 0x40) % 26);
    } else if (code < 0xF0) {
      add_lines(bytes, code, i + 1 < size ? data[++i] % 64U : 1);
    } else {
      const std::size_t less = i + 1 < size ? data[++i] : 0;
      const std::size_t run = code < 0xFC ? (code - 0xEFU) * 512 : 32768;
      bytes.append(run - std::min(run, less), 'y');
    }
  }
  return bytes;
}

// What a way of reading ended with.
struct Outcome {
  std::vector<Text> retained;
  Text item_buffer;
  tarvolt::ErrorCode error = 0;
  std::uint64_t position = 0;  // the reader's position in the file
  std::size_t used = 0;
  std::size_t capacity = 0;
  std::size_t temporaries_used = 0;
  bool operator==(const Outcome&) const = default;
};

std::unique_ptr<char[]> window_of(std::size_t size) {
  return size == tarvolt::block_size ? nullptr : std::make_unique<char[]>(size);
}

struct Reading {
  Reading(const std::string& bytes, std::size_t buffer_size, std::size_t filler)
      : file(host.open_file(bytes)),
        reader(file, window_of(buffer_size), buffer_size),
        store_filler(filler, 'f') {
    // What the run holds already, in texts no longer than a text may be.
    const std::string_view filler_bytes = store_filler;
    store.assign(filled[0], filler_bytes.substr(0, tarvolt::max_text_length));
    if (filler_bytes.size() > tarvolt::max_text_length) {
      store.assign(filled[1], filler_bytes.substr(tarvolt::max_text_length));
    }
  }

  bool at_end() { return reader.at_end(host); }

  void keep_or_drop() {
    if (!item_buffer.empty() && item_buffer.front() == '@') {
      retained.emplace_back();
      store.assign(retained.back(), item_buffer);
    }
  }

  Outcome outcome(tarvolt::ErrorCode error) const {
    return {retained,         item_buffer,       error, reader.file_position(), store.used(),
            store.capacity(), temporaries.used()};
  }

  CountingHost host;
  tarvolt::platform::FileHandle file;
  ItemReader reader;
  Text store_filler;
  std::array<Text, 2> filled;
  TextStore store;
  TextStore temporaries;
  Text room;
  Text item_buffer;
  std::vector<Text> retained;
};

Outcome read_plainly(const std::string& bytes, std::size_t buffer_size, std::size_t filler) {
  Reading reading(bytes, buffer_size, filler);
  try {
    while (!reading.at_end()) {
      reading.store.assign(
          reading.item_buffer,
          reading.reader.read_item(reading.host, reading.temporaries, reading.room));
      reading.keep_or_drop();
    }
  } catch (const tarvolt::RunError& raised) {
    return reading.outcome(raised.code);
  }
  return reading.outcome(0);
}

// The exact reader beside the quick way, over the same file in the same
// buffer size, with a store of its own that never runs out: each run of items
// skipped must be as many items read one by one, the last of them the same,
// ending at the same byte.
struct Beside {
  Beside(const std::string& bytes, std::size_t buffer_size)
      : file(host.open_file(bytes)), reader(file, window_of(buffer_size), buffer_size) {}

  void check(const tarvolt::SkippedItems& skipped, const Reading& reading) {
    std::string_view last;
    for (std::size_t i = 0; i < skipped.count; ++i) {
      last = reader.read_item(host, temporaries, room);
    }
    require(last == skipped.last);
    require(reader.file_position() == reading.reader.file_position());
  }

  CountingHost host;
  tarvolt::platform::FileHandle file;
  ItemReader reader;
  TextStore temporaries;
  Text room;
};

Outcome read_quickly(const std::string& bytes, std::size_t buffer_size, std::size_t filler,
                     const Parts& parts) {
  Reading reading(bytes, buffer_size, filler);
  Beside beside(bytes, buffer_size);
  if (!parts.edges.empty()) {
    reading.reader.read_in_parts(reading.host, '@', parts.edges, parts.window, 2);
  }
  try {
    while (!reading.at_end()) {
      const tarvolt::SkippedItems skipped = reading.reader.skip_items(
          reading.host, '@', tarvolt::skippable_length(reading.store, reading.item_buffer),
          reading.temporaries, reading.room);
      beside.check(skipped, reading);
      if (skipped.count != 0) {
        reading.store.assign(reading.item_buffer, skipped.last);
        if (reading.at_end()) break;
      }
      reading.store.assign(
          reading.item_buffer,
          reading.reader.read_item(reading.host, reading.temporaries, reading.room));
      reading.keep_or_drop();
      beside.check({1, reading.item_buffer}, reading);
    }
  } catch (const tarvolt::RunError& raised) {
    fuzzing::require(reading.host.reads_of_forgotten == 0);
    return reading.outcome(raised.code);
  }
  // The parts dropped from the cache are never read again.
  fuzzing::require(reading.host.reads_of_forgotten == 0);
  return reading.outcome(0);
}

// The vector masks against the rule, on every 64 bytes of the file; each
// form of the scan the processor runs against the plain one, from each of
// the first 64 offsets over its first 4 KiB.
void check_masks(const std::string& bytes) {
  for (std::size_t at = 0; at + tarvolt::stop_block <= bytes.size(); at += tarvolt::stop_block) {
    for (const tarvolt::StopSet set : {tarvolt::StopSet::plain, tarvolt::StopSet::quoted}) {
      require(tarvolt::stop_mask(bytes.data() + at, set) ==
              tarvolt::stop_mask_plainly(bytes.data() + at, tarvolt::stop_block, set));
    }
  }
  const std::size_t fill = std::min(bytes.size(), std::size_t{4096});
  for (std::size_t from = 0; from < fill && from < tarvolt::scan_block; ++from) {
    const tarvolt::BlockScan plain =
        tarvolt::scan_blocks_as(tarvolt::ScanForm::plain, bytes.data(), from, fill, '@');
    for (const tarvolt::ScanForm form : tarvolt::scan_forms()) {
      const tarvolt::BlockScan quick = tarvolt::scan_blocks_as(form, bytes.data(), from, fill, '@');
      require(quick.count == plain.count && quick.stop == plain.stop &&
              quick.ran_out == plain.ran_out &&
              (quick.count == 0 || quick.last_start == plain.last_start));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t buffer_size = buffer_sizes[data[0] % buffer_sizes.size()];
  // Up to 65,278 bytes of the store taken before the file is read: from an
  // empty store to one with room for an item of a few hundred bytes.
  const std::size_t filler = data[1] < 0x80 ? data[1] : (data[1] - 0x80U) * 514;
  const std::uint8_t* rest = data + 2;
  std::size_t left = size - 2;
  const Parts parts = decode_parts(rest, left);
  const std::string bytes = decode(rest, left);
  check_masks(bytes);
  require(read_quickly(bytes, buffer_size, filler, parts) ==
          read_plainly(bytes, buffer_size, filler));
  return 0;
}
