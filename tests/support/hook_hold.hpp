#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>

namespace orvante::test {

template <typename Hook>
struct HookArgument;
template <typename Arg>
struct HookArgument<void (*)(Arg)> {
  using type = Arg;
};

// Holds the calls of one of the program's test hooks (`slot`, an atomic
// function pointer that is null in the program) until released, as a share
// that stops answering holds the thread that asks it. Only the calls that
// Picks::holds(argument) chooses are held; caught counts them.
//   struct HeldX : HookHold<detail::before_x, HeldX> {
//     static bool holds(const fs::path& p) { return p.filename() == "x.jpg"; }
//   };
// Constructing installs the hook, holding; destroying releases every held
// call and removes the hook. The state is static because the hook is a plain
// function pointer: one holder per hook at a time.
template <auto& slot, typename Picks>
class HookHold {
  using Hook = typename std::remove_cvref_t<decltype(slot)>::value_type;
  using Argument = typename HookArgument<Hook>::type;

 public:
  HookHold() {
    caught = 0;
    set(true);
    slot = &hook;
  }
  ~HookHold() {
    set(false);
    slot = nullptr;
  }
  HookHold(const HookHold&) = delete;
  HookHold& operator=(const HookHold&) = delete;

  static inline std::atomic<int> caught{0};

  // false lets the held calls go on, and every later one; true holds again.
  static void set(bool on) {
    {
      std::lock_guard<std::mutex> hold(lock);
      held = on;
    }
    released_cv.notify_all();
  }

 private:
  static void hook(Argument argument) {
    if (!Picks::holds(argument)) return;
    ++caught;
    std::unique_lock<std::mutex> hold(lock);
    released_cv.wait(hold, [] { return !held; });
  }

  static inline std::mutex lock;
  static inline std::condition_variable released_cv;
  static inline bool held = false;
};

}  // namespace orvante::test
