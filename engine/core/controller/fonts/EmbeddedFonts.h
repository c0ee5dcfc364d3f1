#pragma once

#include <cstddef>

namespace norvo::EmbeddedFonts
{
// Lato Regular, compiled in from the system's font package at build time.
extern const unsigned char latoRegular[];
extern const size_t latoRegularSize;
} // namespace norvo::EmbeddedFonts
