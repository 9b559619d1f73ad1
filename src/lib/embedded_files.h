// Files carried in the program, made into a source at build time (tools/embed_files.cmake):
// the application icon drawn in icons/tovrel.svg at each size, and the What's new notes.
#pragma once

#include <span>

namespace tovrel::embedded {

// PNG images (8-bit RGBA) of the application icon, one per size in pixels.
extern const std::span<const unsigned char> kAppIcon16;
extern const std::span<const unsigned char> kAppIcon24;
extern const std::span<const unsigned char> kAppIcon32;
extern const std::span<const unsigned char> kAppIcon48;
extern const std::span<const unsigned char> kAppIcon64;
extern const std::span<const unsigned char> kAppIcon128;
extern const std::span<const unsigned char> kAppIcon256;

// The What's new notes (UTF-8 Markdown, newest version first): src/updater/release_notes.md.
extern const std::span<const unsigned char> kReleaseNotes;

}  // namespace tovrel::embedded
