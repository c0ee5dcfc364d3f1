#include "engine/core/BundleLoad.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/util/FloatSanitizers.h"

#include <sys/resource.h>

namespace norvo
{
namespace
{
// Safe to run from a static initialiser.
void registerSelfCheckAndRaiseFileLimit()
{
    static const bool done = [] {
        static FloatSanitizers::Test floatSanitizerTest;
        BundleLoad::raiseOpenFileLimit();
        return true;
    }();

    juce::ignoreUnused (done);
}
} // namespace

void BundleLoad::run()
{
    CompiledTypefaces::create();
    registerSelfCheckAndRaiseFileLimit();
}

std::uint64_t BundleLoad::raiseOpenFileLimit()
{
    rlimit limits {};

    if (getrlimit (RLIMIT_NOFILE, &limits) != 0)
        return 0;

    auto wanted = (rlim_t) wantedOpenFiles;

    if (limits.rlim_max != RLIM_INFINITY && wanted > limits.rlim_max)
        wanted = limits.rlim_max;

    if (limits.rlim_cur == RLIM_INFINITY || limits.rlim_cur >= wanted)
        return (std::uint64_t) limits.rlim_cur;

    rlimit raised = limits;
    raised.rlim_cur = wanted;

    if (setrlimit (RLIMIT_NOFILE, &raised) == 0)
        return (std::uint64_t) wanted;

    return (std::uint64_t) limits.rlim_cur;
}

namespace
{
// Runs when the binary that links this file is loaded. The typefaces wait for the first run():
// making them parses the font configuration through the dependency's static strings, which may
// not be constructed yet at this point.
const bool loadedWithLibrary = (registerSelfCheckAndRaiseFileLimit(), true);
} // namespace
} // namespace norvo
