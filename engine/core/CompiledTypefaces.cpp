#include "engine/core/CompiledTypefaces.h"

#include "engine/core/controller/fonts/EmbeddedFonts.h"

namespace norvo
{
namespace
{
// Members are made in declaration order. The set goes when JUCE shuts down (the library
// unloads, or the last initialiser of a tool goes), before the statics that count JUCE's
// objects; a later first use makes it again.
struct Typefaces : public juce::DeletedAtShutdown
{
    ~Typefaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr latoBold = juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::latoBold, EmbeddedFonts::latoBoldSize);
    juce::Typeface::Ptr latoRegular = juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::latoRegular, EmbeddedFonts::latoRegularSize);
    juce::Typeface::Ptr codeRegular = juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::codeRegular, EmbeddedFonts::codeRegularSize);
    juce::Typeface::Ptr codeBold = juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::codeBold, EmbeddedFonts::codeBoldSize);

    JUCE_DECLARE_SINGLETON (Typefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (Typefaces)

const Typefaces& typefaces()
{
    return *Typefaces::getInstance();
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

juce::Typeface::Ptr CompiledTypefaces::getCodeRegular()
{
    return typefaces().codeRegular;
}

juce::Typeface::Ptr CompiledTypefaces::getCodeBold()
{
    return typefaces().codeBold;
}
} // namespace norvo
