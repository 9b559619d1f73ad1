#include "commands/detect_provider.h"

#include "detect/provider.h"

namespace tovrel::commands {

nlohmann::ordered_json detect_provider(std::string_view email) {
  auto preset = detect::provider_from_email(email);
  return preset ? nlohmann::ordered_json(*preset) : nlohmann::ordered_json(nullptr);
}

}  // namespace tovrel::commands
