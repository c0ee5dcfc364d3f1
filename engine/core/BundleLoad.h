#pragma once

#include <cstdint>

namespace norvo
{
/** The work done once when the library is loaded, before any instance exists: the compiled-in
    typefaces are made, the float sanitizer self-check is registered and the limit on open files
    is raised. Running it again does nothing. The library's static initialiser does the last two;
    the typefaces come with the first run() or the first reader of them, whichever is earlier. */
struct BundleLoad
{
    static void run();

    // Raises the soft limit on open file descriptors towards 200,000, never beyond the hard
    // limit, and never touches the hard limit itself (lowering it could not be undone).
    // Returns the soft limit in force afterwards, or 0 when it could not be read.
    static std::uint64_t raiseOpenFileLimit();

    static constexpr std::uint64_t wantedOpenFiles = 200000;
};
} // namespace norvo
