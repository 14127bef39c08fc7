#pragma once

// What an operation that can fail with a text came to. Status: done, or a
// failure; Result<T>: a value, or a failure. A failure carries the text that
// is shown or logged as it stands (UTF-8, naming the step and the path) and,
// where the system gave one, its code, for callers that decide by it
// (errc::file_exists). Exceptions stay where a library throws; they are
// turned into a failure where the step that caught them reports.

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace orvante {

struct Failure {
  std::error_code code;  // empty when the failure has no system code
  std::string text;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure)
      : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor): a failure is a Status

  static Status success() { return {}; }
  static Status failure(std::string text, std::error_code code = {}) { return Failure{code, std::move(text)}; }

  bool ok() const { return !failure_; }
  bool failed() const { return failure_.has_value(); }
  // Empty when ok.
  const std::string& error() const { return failure_ ? failure_->text : empty_text(); }
  std::error_code code() const { return failure_ ? failure_->code : std::error_code(); }

  // The same failure with `lead` in front of its text; a success stays one.
  Status with_lead(const std::string& lead) const& {
    Status out = *this;
    if (out.failure_) out.failure_->text = lead + out.failure_->text;
    return out;
  }

 private:
  static const std::string& empty_text() {
    static const std::string empty;
    return empty;
  }
  std::optional<Failure> failure_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure failure)
      : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(google-explicit-constructor)
  // A failed Status; a Status that did not fail is a caller's fault and
  // becomes a failure without a text rather than a value from nowhere.
  Result(const Status& failed)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, Failure{failed.code(), failed.error()}) {}

  bool ok() const { return state_.index() == 0; }
  bool failed() const { return !ok(); }

  // Only when ok.
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const std::string& error() const { return ok() ? empty_text() : std::get<1>(state_).text; }
  std::error_code code() const { return ok() ? std::error_code() : std::get<1>(state_).code; }
  Status status() const { return ok() ? Status() : Status(std::get<1>(state_)); }

 private:
  static const std::string& empty_text() {
    static const std::string empty;
    return empty;
  }
  std::variant<T, Failure> state_;
};

}  // namespace orvante
