/*
 * Wraps the faces from CompiledTypefaces in JUCE fonts; the height is applied afterwards through
 * withHeight, which returns a changed copy and leaves the original alone.
 */
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include "engine/core/CompiledTypefaces.h"

namespace norvo::ToolkitFonts
{
juce::Font latoBold (float height)
{
    return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (height);
}

juce::Font latoRegular (float height)
{
    return juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (height);
}

juce::Font code (float height)
{
    return juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (height);
}
} // namespace norvo::ToolkitFonts
