// Placeholder until the settings dialog lands; replaced whole.
#include "window/app.hpp"
namespace orvante {
class Settings : public QObject {};
void App::open_settings() {}
void App::apply_settings(const Record&) {}
}  // namespace orvante
