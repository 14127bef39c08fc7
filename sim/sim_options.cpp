/*
 * Turns the command line into an Options value, or into an Info when help or the version is asked
 * for. parse_options walks argv once from left to right and hands the values to small parsers,
 * which either return a checked result or throw a UsageError naming the option. A repeated option
 * overrides its earlier value. The need for --out is tested after the loop, so --help works
 * without it as long as nothing before it was wrong.
 */
#include "sim_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace orvante_sim {

namespace {

// Accepts `text` only when the whole of it is one number of type T. std::from_chars ignores the
// locale and skips neither blanks nor a leading '+', so " 5" and "+5" are refused, as is empty
// text.
template <typename T>
T parse_number(std::string_view opt, std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // `ec` reports text without a number and values too large for T; the pointer test catches
  // leftovers, as in "12x", where parsing stops at the 'x' with 12 already read.
  if (ec != std::errc() || ptr != end)
    throw UsageError(std::string(opt) + ": not a number: " + std::string(text));
  return value;
}

// A whole number that must lie in [lo, hi]; `rule` is the error's wording.
template <typename T>
T parse_in_range(std::string_view opt, std::string_view text, T lo, T hi, const char* rule) {
  T value = parse_number<T>(opt, text);
  if (value < lo || value > hi) throw UsageError(std::string(opt) + ": " + rule);
  return value;
}

// The upper bound is the type's own maximum, so only the sign is really tested here; a larger
// number has already failed in parse_number.
template <typename T>
T parse_not_negative(std::string_view opt, std::string_view text) {
  return parse_in_range<T>(opt, text, 0, std::numeric_limits<T>::max(), "must not be negative");
}

// Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for the
// height, which parse_number refuses.
Size parse_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) throw UsageError("--size: expected WxH");
  Size s{parse_number<int>("--size", text.substr(0, x)),
         parse_number<int>("--size", text.substr(x + 1))};
  if (s.width < 16 || s.height < 16 || s.width > 60000 || s.height > 60000)
    throw UsageError("--size: each side must be 16 to 60000");
  return s;
}

Rgb parse_rgb(std::string_view text) {
  Rgb rgb{};
  for (int i = 0; i < 3; ++i) {
    auto comma = text.find(',');
    // The first two parts must be followed by a comma and the third must not. "10,20" fails at i =
    // 1, where no comma is left, and "1,2,3,4" fails at i = 2, where one still is.
    if ((i < 2) == (comma == std::string_view::npos))
      throw UsageError("--solid: expected R,G,B");
    // For the last part `comma` is npos, and substr then takes all that remains.
    int v = parse_number<int>("--solid", text.substr(0, comma));
    // Tested while still an int, since the cast below would wrap 256 to 0.
    if (v < 0 || v > 255) throw UsageError("--solid: each value must be 0 to 255");
    rgb[i] = static_cast<std::uint8_t>(v);
    text = i < 2 ? text.substr(comma + 1) : std::string_view();
  }
  return rgb;
}

// "R,G,B" or several joined by ':', cycled through picture by picture.
std::vector<Rgb> parse_solid(std::string_view text) {
  std::vector<Rgb> colours;
  // Runs at least once, so the result is never empty. A trailing ':' leaves an empty last part,
  // which parse_rgb refuses.
  while (true) {
    auto colon = text.find(':');
    colours.push_back(parse_rgb(text.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
  }
  return colours;
}

// The match is exact, including case: "JPEG" is refused.
Kind parse_kind(std::string_view text) {
  if (text == "jpeg") return Kind::jpeg;
  if (text == "png") return Kind::png;
  if (text == "bmp") return Kind::bmp;
  if (text == "mix") return Kind::mix;
  if (text == "broken") return Kind::broken;
  throw UsageError("--kind: expected jpeg, png, bmp, mix or broken");
}

// The options that take a value; an unknown one is named as such, not as
// one missing its value.
constexpr std::array<std::string_view, 17> VALUED = {
    "--out", "--rate", "--count", "--seconds", "--kind", "--size", "--quality", "--solid", "--write",
    "--chunk-ms", "--chunks", "--subfolders", "--broken-every", "--keep", "--prefix", "--start-index", "--jobs"};

}  // namespace

const char* usage_text() {
  return R"(usage: orvante-sim --out DIR [options]

Writes pictures into DIR at a steady rate, the way an instrument does, and
prints "wrote PATH" for each finished file (and "writing PATH" when a chunked
write begins, "removed PATH" when --keep deletes one).

  --out DIR            folder to fill (created if missing)
  --rate PER_SECOND    files per second (default 0.5)
  --count N            stop after N files (default 0: until SIGTERM/SIGINT)
  --seconds S          stop after S seconds
  --kind KIND          jpeg | png | bmp | mix | broken (default jpeg);
                       mix cycles JPEG, JPEG with EXIF orientation 6, JPEG
                       with orientation 8, PNG with alpha, BMP; broken writes
                       only broken files
  --size WxH           picture size as displayed (default 6000x4000 JPEG,
                       4000x3000 PNG, 3000x2000 BMP)
  --quality Q          JPEG quality (default 92)
  --solid R,G,B[:R,G,B...]
                       centre half of each picture is this exact flat colour;
                       several colours are used in turn
  --write MODE         atomic (temporary ".NAME.part", then rename; default)
                       or chunked (final name written in pieces)
  --chunk-ms MS        duration of a chunked write (default 2000)
  --chunks N           pieces of a chunked write (default 10)
  --subfolders date    write into DIR/YYYY-MM-DD/ (local date)
  --broken             also write a broken file after every 5 good ones
  --broken-every N     good files between two broken ones (default 5)
  --keep N             delete the oldest files written beyond N
  --prefix TEXT        file name prefix (default "img")
  --start-index N      first sequence number (default 0)
  --jobs N             pictures made ahead in parallel (default 2)
  --help               this text
  --version            the version

Names: PREFIX-YYYYMMDD-HHMMSS-NNNN.jpg|png|bmp; broken files are named
broken-truncated-NNNN.jpg, broken-empty-NNNN.jpg, broken-text-NNNN.jpg,
broken-huge-NNNN.png and broken-huge-NNNN.jpg.
)";
}

// ORVANTE_VERSION has to be a string literal, because the three pieces are joined at compile time.
const char* version_text() { return "orvante-sim " ORVANTE_VERSION "\n"; }

std::variant<Options, Info> parse_options(int argc, char** argv) {
  Options o;
  bool have_out = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (opt == "--help" || opt == "-h") return Info::help;
    if (opt == "--version") return Info::version;
    if (opt == "--broken") {
      o.broken = true;
      continue;
    }
    // Tested before the missing value, so a misspelt last option is reported as unknown. A new
    // option with a value needs both an entry in VALUED and a branch below; with the entry alone
    // its value would be consumed and dropped.
    if (std::find(VALUED.begin(), VALUED.end(), opt) == VALUED.end())
      throw UsageError("unknown option: " + std::string(opt));
    if (i + 1 >= argc) throw UsageError(std::string(opt) + ": missing value");
    // The next argument is taken whatever it looks like, so "-5" reaches the range check instead
    // of being read as an option.
    std::string_view val = argv[++i];
    if (opt == "--out") {
      o.out_dir = std::string(val);
      // An empty folder name counts as none, even when an earlier --out gave a real one.
      have_out = !val.empty();
    } else if (opt == "--rate") {
      o.rate = parse_number<double>(opt, val);
      // std::from_chars also reads "nan" and "inf". The negated comparison catches NaN, for which
      // every ordering test is false.
      if (!(o.rate > 0.0) || !std::isfinite(o.rate) || o.rate > 1000.0)
        throw UsageError("--rate: must be above 0 and at most 1000");
    } else if (opt == "--count") {
      o.count = parse_not_negative<long long>(opt, val);
    } else if (opt == "--seconds") {
      o.seconds = parse_number<double>(opt, val);
      // There is no upper limit here, so infinity has to be refused by isfinite.
      if (!(o.seconds >= 0.0) || !std::isfinite(o.seconds))
        throw UsageError("--seconds: must not be negative");
    } else if (opt == "--kind") {
      o.kind = parse_kind(val);
    } else if (opt == "--size") {
      o.size = parse_size(val);
    } else if (opt == "--quality") {
      o.quality = parse_in_range(opt, val, 1, 100, "1 to 100");
    } else if (opt == "--solid") {
      o.solid = parse_solid(val);
    } else if (opt == "--write") {
      if (val == "atomic") o.write = WriteMode::atomic;
      else if (val == "chunked") o.write = WriteMode::chunked;
      else throw UsageError("--write: expected atomic or chunked");
    } else if (opt == "--chunk-ms") {
      o.chunk_ms = parse_not_negative<int>(opt, val);
    } else if (opt == "--chunks") {
      o.chunks = parse_in_range(opt, val, 2, 10000, "2 to 10000");
    } else if (opt == "--subfolders") {
      if (val != "date") throw UsageError("--subfolders: only 'date' is known");
      o.date_subfolders = true;
    } else if (opt == "--broken-every") {
      o.broken_every = parse_in_range(opt, val, 1, std::numeric_limits<int>::max(), "at least 1");
      // Asking for an interval implies --broken, so the two need not be given together; --broken
      // alone keeps the default interval.
      o.broken = true;
    } else if (opt == "--keep") {
      o.keep = parse_not_negative<long long>(opt, val);
    } else if (opt == "--prefix") {
      o.prefix = std::string(val);
      // The prefix begins a file name, and a '/' in it would make it a path into another folder.
      if (o.prefix.empty() || o.prefix.find('/') != std::string::npos)
        throw UsageError("--prefix: must be non-empty and hold no '/'");
    } else if (opt == "--start-index") {
      o.start_index = parse_not_negative<long long>(opt, val);
    } else if (opt == "--jobs") {
      o.jobs = parse_in_range(opt, val, 1, 16, "1 to 16");
    }
  }
  if (!have_out) throw UsageError("--out DIR is required");
  return o;
}

}  // namespace orvante_sim
