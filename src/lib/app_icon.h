// The application icon (icons/tovrel.svg) as the program carries it: PNG images of each size,
// for the window, the tray and the notification identity.
#pragma once

#include <span>

namespace tovrel {

struct AppIconImage {
  int size;  // width and height in pixels
  std::span<const unsigned char> png;
};

// Every size carried, smallest first.
std::span<const AppIconImage> app_icon_images();

}  // namespace tovrel
