/*
 * Pairs each embedded PNG with its size in pixels; the table is static, so the returned span
 * outlives the call.
 */
#include "lib/app_icon.h"

#include "lib/embedded_files.h"

namespace tovrel {

std::span<const AppIconImage> app_icon_images() {
  static const AppIconImage images[] = {
      {16, embedded::kAppIcon16},   {24, embedded::kAppIcon24}, {32, embedded::kAppIcon32},
      {48, embedded::kAppIcon48},   {64, embedded::kAppIcon64}, {128, embedded::kAppIcon128},
      {256, embedded::kAppIcon256},
  };
  return images;
}

}  // namespace tovrel
