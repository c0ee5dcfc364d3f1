#pragma once

#include <cstddef>

namespace norvo::EmbeddedFonts
{
// Compiled in from the system's font package at build time.
extern const unsigned char latoBold[];
extern const size_t latoBoldSize;
extern const unsigned char latoRegular[];
extern const size_t latoRegularSize;
extern const unsigned char codeRegular[];
extern const size_t codeRegularSize;
extern const unsigned char codeBold[];
extern const size_t codeBoldSize;
} // namespace norvo::EmbeddedFonts
