#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/utf8.hpp"
#include "settings/big_integer.hpp"
#include "settings/reader_stand_ins.hpp"
#include "settings/settings_json.hpp"

namespace orvante {

namespace {

// from_chars refuses a decimal text whose value lies beyond the double range;
// such a number reads as the nearest double would, infinity or zero, the way a
// strtod does. Tells which of the two it is from the position of the first
// significant digit.
double out_of_range_value(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool exp_negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (exp_negative) exponent = -exponent;
  }
  // Decimal magnitude of the first significant digit, before the exponent.
  long long magnitude = 0;
  size_t point = mantissa.find('.');
  std::string_view int_part = mantissa.substr(0, point);
  size_t first = int_part.find_first_not_of("-0");
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(int_part.size() - first) - 1;
  } else if (point != std::string_view::npos) {
    std::string_view frac = mantissa.substr(point + 1);
    size_t nz = frac.find_first_not_of('0');
    magnitude = nz == std::string_view::npos ? 0 : -static_cast<long long>(nz) - 1;
  }
  double huge = std::numeric_limits<double>::infinity();
  double value = magnitude + exponent > 0 ? huge : 0.0;
  return negative ? -value : value;
}

double text_to_double(std::string_view text) {
  double d = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) return out_of_range_value(text);
  (void)end;
  return d;
}

// A number as the reader delivered it. NaN, Infinity and -Infinity are the only
// words taken; the reader also lets "Inf" and "-NaN" through, which are refused
// here. Integers keep their exact value as int64 or uint64, and one beyond both
// ranges its digits.
std::optional<Record> number_from_text(std::string_view text) {
  if (text.find_first_of("NI") != std::string_view::npos) {
    if (text == "NaN") return Record(std::numeric_limits<double>::quiet_NaN());
    if (text == "Infinity") return Record(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return Record(-std::numeric_limits<double>::infinity());
    return std::nullopt;
  }
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (text.find_first_of(".eE") != std::string_view::npos) return Record(text_to_double(text));
  if (text[0] == '-') {
    std::int64_t i = 0;
    if (std::from_chars(first, last, i).ec == std::errc()) return Record(i);
  } else {
    std::uint64_t u = 0;
    if (std::from_chars(first, last, u).ec == std::errc()) {
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Record(static_cast<std::int64_t>(u));
      return Record(u);
    }
  }
  return big_integer(text);
}

// Builds the value bottom-up: each open container is a frame; a finished one is
// moved into its parent. Objects keep an index of their keys so that a repeated
// key replaces the earlier value where it stands without a linear search.
//
// The scanner reads the stand-ins' buffer in place, so every number and text
// it reports points into that buffer, and its offset there is its offset in
// the original text: a stand-in's original is read from the text.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  Builder(std::string_view text, const StandIns& stand_ins) : text_(text), stand_ins_(stand_ins) {}

  bool Null() { return add(Record(nullptr)); }
  bool Bool(bool b) { return add(Record(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    std::string_view token(s, n);
    if (at_stand_in(stand_ins_.numbers, next_number_, offset_of(s))) token = text_.substr(offset_of(s), n);
    std::optional<Record> v = number_from_text(token);
    if (!v) return fail("invalid number '" + std::string(token) + "'");
    return add(std::move(*v));
  }
  // An escaped lone surrogate ("\ud83d", "\udc00") stays in the text as its
  // three-byte sequence, which is not UTF-8: the record holds it, and a save
  // that would have to write it fails rather than write something else.
  bool String(const char* s, rapidjson::SizeType n, bool) { return add(Record(text_at(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    frames_.back().key = text_at(s, n);
    return true;
  }
  bool StartObject() { return open(Record::object()); }
  bool StartArray() { return open(Record::array()); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Record take_result() { return std::move(result_); }
  const std::string& failure() const { return failure_; }

 private:
  struct Frame {
    Record value;
    std::string key;
    std::unordered_map<std::string, size_t> index;
  };

  size_t offset_of(const char* s) const { return static_cast<size_t>(s - stand_ins_.buffer.data()); }

  // The scanner reports tokens in the order of the text, so one cursor per
  // list finds each stand-in without a search.
  static bool at_stand_in(const std::vector<size_t>& offsets, size_t& cursor, size_t offset) {
    while (cursor < offsets.size() && offsets[cursor] < offset) ++cursor;
    return cursor < offsets.size() && offsets[cursor] == offset;
  }

  std::string text_at(const char* s, size_t n) {
    size_t offset = offset_of(s);
    if (at_stand_in(stand_ins_.strings, next_string_, offset)) return decode_json_string(text_, offset);
    return std::string(s, n);
  }

  bool fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }

  bool open(Record container) {
    if (frames_.size() >= MAX_SETTINGS_DEPTH) return fail(nesting_too_deep());
    frames_.push_back(Frame{std::move(container), {}, {}});
    return true;
  }

  bool close() {
    Record done = std::move(frames_.back().value);
    frames_.pop_back();
    return add(std::move(done));
  }

  bool add(Record v) {
    if (frames_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Frame& f = frames_.back();
    if (f.value.is_array()) {
      f.value.get_ref<Record::array_t&>().push_back(std::move(v));
      return true;
    }
    // ordered_map is a vector of pairs underneath; appending there directly
    // skips its own search for the key, which the index has done already.
    auto& members = f.value.get_ref<Record::object_t&>();
    auto [it, fresh] = f.index.try_emplace(f.key, members.size());
    if (fresh)
      members.Container::emplace_back(std::move(f.key), std::move(v));
    else
      (members.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(v);
    return true;
  }

  std::string_view text_;
  const StandIns& stand_ins_;
  size_t next_number_ = 0;
  size_t next_string_ = 0;
  std::vector<Frame> frames_;
  Record result_;
  std::string failure_;
};

std::string position_text(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column) + " (offset " + std::to_string(offset) +
         ")";
}

}  // namespace

Result<Record> parse_json(std::string_view text) {
  auto failed = [&](const std::string& why, size_t offset) -> Result<Record> {
    return Status::failure(why + " at " + position_text(text, offset));
  };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return failed("text begins with a UTF-8 byte-order mark", 0);
  // The reader takes a zero byte for the end of the text; outside a string it is
  // not JSON, inside one it must be escaped, so it is never valid.
  if (size_t zero = text.find('\0'); zero != std::string_view::npos) return failed("zero byte", zero);
  if (size_t bad = utf8_invalid_offset(text); bad != std::string_view::npos)
    return failed("text is not valid UTF-8", bad);

  constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag |
                             rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                             rapidjson::kParseInsituFlag;
  StandIns stand_ins = make_stand_ins(text);
  // In-place reading decodes texts over the buffer's own bytes and stops at a
  // zero byte, which the checks above keep out of the text.
  rapidjson::InsituStringStream stream(stand_ins.buffer.data());
  rapidjson::Reader reader;
  Builder builder(text, stand_ins);
  rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
  if (result.IsError()) {
    std::string why = result.Code() == rapidjson::kParseErrorTermination && !builder.failure().empty()
                          ? builder.failure()
                          : std::string(rapidjson::GetParseError_En(result.Code()));
    if (!why.empty() && why.back() == '.') why.pop_back();
    return failed(why, result.Offset());
  }
  return builder.take_result();
}

}  // namespace orvante
