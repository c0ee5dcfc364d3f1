#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** Turns icon names into vector paths. Icon buttons, panels and editors hold one and ask it for
    paths by name; the factory remembers every name it has offered. Message thread. */
class PathFactory
{
public:
    /** A short description of an offered icon. */
    struct Description
    {
        juce::String name, description;
    };

    virtual juce::String getId() const { return {}; }
    virtual ~PathFactory() = default;

    /** The path for the name (or URL text); empty when the name is unknown. */
    virtual juce::Path createPath (const juce::String& name) = 0;
    virtual juce::Array<Description> getPathDescriptions() const { return {}; }
    virtual juce::String getExtraInfo() const { return {}; }

    /** The names offered so far, each once. */
    const juce::StringArray& getRegisteredIds() const noexcept { return registeredIds; }

protected:
    /** Loads path data; data that does not load gives an empty path. */
    static juce::Path loadPath (const void* data, size_t size);

    juce::StringArray registeredIds;
};

/** The module icons ("Processor Icons"), which the modulator types use for their symbol too. */
class ChainBarPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Processor Icons"; }
    juce::Path createPath (const juce::String& name) override;
};
} // namespace norvo
