// Placeholder until the file actions land; replaced whole.
#include "window/app.hpp"
namespace orvante {
void App::open_default(const fs::path&) {}
void App::open_in_explorer(const fs::path&) {}
void App::sendto_desktop(const fs::path&) {}
void App::sendto_documents(const fs::path&) {}
std::vector<std::pair<std::string, fs::path>> App::get_sendto_items() { return {}; }
void App::sendto_dynamic(const fs::path&, const fs::path&) {}
}  // namespace orvante
