#include "engine/core/CompiledTypefaces.h"

#include "engine/core/controller/fonts/EmbeddedFonts.h"

namespace norvo
{
namespace
{
// Members are made in declaration order and released in reverse at unload.
struct Typefaces
{
    juce::Typeface::Ptr latoBold = juce::Typeface::createSystemTypefaceFor(EmbeddedFonts::latoBold, EmbeddedFonts::latoBoldSize);
    juce::Typeface::Ptr latoRegular = juce::Typeface::createSystemTypefaceFor(EmbeddedFonts::latoRegular, EmbeddedFonts::latoRegularSize);
};

// Made on first use, so a reader in another file's static initialiser still finds them.
const Typefaces& typefaces()
{
    static const Typefaces instance;
    return instance;
}
} // namespace

void CompiledTypefaces::create()
{
    typefaces();
}

juce::Typeface::Ptr CompiledTypefaces::getLatoBold()
{
    return typefaces().latoBold;
}

juce::Typeface::Ptr CompiledTypefaces::getLatoRegular()
{
    return typefaces().latoRegular;
}
} // namespace norvo
