// A fuzz target without libFuzzer, for the ordinary builds: runs it on every
// file of the given folders, then on inputs made by a fixed pseudo-random
// sequence, so that `make test` runs the same inputs every time.
//   replay [--random COUNT] [--longest BYTES] FOLDER...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::vector<std::uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

std::size_t replay_folder(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    run(input);
    ++count;
  }
  return count;
}

// xorshift64: the same sequence on every machine.
struct Sequence {
  std::uint64_t state = 0x9E3779B97F4A7C15U;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t random = 0;
  std::size_t longest = 512;
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "--random" || argument == "--longest") && i + 1 < argc) {
      (argument == "--random" ? random : longest) = std::stoul(argv[++i]);
    } else {
      replayed += replay_folder(argument);
    }
  }
  Sequence sequence;
  std::vector<std::uint8_t> input;
  for (std::size_t made = 0; made < random; ++made) {
    input.resize(2 + sequence.next() % longest);
    for (std::uint8_t& byte : input) byte = static_cast<std::uint8_t>(sequence.next() >> 56);
    run(input);
  }
  std::printf("%zu inputs replayed, %zu made\n", replayed, random);
  return EXIT_SUCCESS;
}
