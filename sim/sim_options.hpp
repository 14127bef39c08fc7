// Command-line options of orvante-sim, the simulated instrument.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvante_sim {

// What each written file is. `mix` cycles through the five good kinds.
enum class Kind { jpeg, png, bmp, mix, broken };

enum class WriteMode { atomic, chunked };

struct Size {
  int width = 0;
  int height = 0;
};

using Rgb = std::array<std::uint8_t, 3>;

struct Options {
  std::string out_dir;
  double rate = 0.5;             // files per second
  long long count = 0;           // 0: until stopped
  double seconds = 0.0;          // 0: no time bound
  Kind kind = Kind::jpeg;
  std::optional<Size> size;      // unset: per-kind default
  int quality = 92;
  WriteMode write = WriteMode::atomic;
  int chunk_ms = 2000;
  int chunks = 10;
  bool date_subfolders = false;
  bool broken = false;           // interleave broken files with good ones
  int broken_every = 5;          // good files between two broken ones
  std::vector<Rgb> solid;        // centre colours, cycled per picture
  long long keep = 0;            // 0: never delete
  std::string prefix = "img";
  int jobs = 2;                  // pictures made ahead in parallel
  long long start_index = 0;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What --help and --version ask for instead of a run.
enum class Info { help, version };

// Throws UsageError with a message for the user on a bad option. Returns the
// Info asked for when --help or --version was given (the caller prints
// usage_text() or version_text()).
std::variant<Options, Info> parse_options(int argc, char** argv);

const char* usage_text();
const char* version_text();

}  // namespace orvante_sim
