/*
 * Works out the program's file locations once, on first use, from the current directory and the
 * executable's place, and keeps them in one shared object. set_paths overwrites that object in
 * place, without a lock, so references already handed out by paths() see the new values.
 */
#include "settings/app_paths.hpp"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvante {

namespace {

fs::path resolved(const fs::path& dir) {
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  if (ec) abs = dir;
  // Accepts a path whose last parts do not exist yet; if resolving fails, the absolute path is
  // only tidied as text.
  fs::path canon = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : canon;
}

AppPaths make_paths(const fs::path& workdir, const fs::path& here) {
  AppPaths p;
  p.WORKDIR = resolved(workdir);
  p.HERE = resolved(here);
  p.CONF_PATH = p.WORKDIR / "config.json";
  p.CONF_DEFAULT_PATH = p.HERE / "config.default.json";
  p.CACHE_DIR = p.WORKDIR / "cache";
  p.THUMB_DIR = p.CACHE_DIR / "thumbs";
  p.PREV_DIR = p.CACHE_DIR / "previews";
  p.LOG_PATH = p.WORKDIR / "orvante.log";
  return p;
}

AppPaths& current() {
  static AppPaths p = [] {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    fs::path exe = executable_path();
    return make_paths(ec ? fs::path(".") : cwd, exe.empty() ? fs::path(".") : resource_dir_for(exe));
  }();
  return p;
}

}  // namespace

const AppPaths& paths() { return current(); }

void set_paths(const fs::path& workdir, const fs::path& here) { current() = make_paths(workdir, here); }

fs::path resource_dir_for(const fs::path& exe_path) {
  fs::path bin = exe_path.parent_path();
  fs::path installed = bin.parent_path() / "share" / "orvante";
  std::error_code ec;
  // /usr/bin/orvante gives /usr/share/orvante, but only if that directory exists; otherwise the
  // executable's own directory serves.
  if (bin.filename() == "bin" && fs::is_directory(installed, ec)) return installed;
  return bin;
}

fs::path executable_path() {
#ifdef _WIN32
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  // A result that fills the buffer means the path was truncated, so it counts as unknown.
  if (n == 0 || n >= std::size(buf)) return {};
  return fs::path(std::wstring(buf, n));
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
#endif
}

}  // namespace orvante
