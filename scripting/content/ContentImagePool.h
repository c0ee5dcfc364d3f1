#pragma once

#include "engine/resources/SharedPoolBase.h"
#include "scripting/content/ScriptComponent.h"

namespace norvo::ScriptingApi
{
/** How interface components reach the image pools of their instance: the pool of the expansion
    a reference points into, else the project's. An instance without pools gives no images. */
struct ContentImagePool
{
    /** The reference as the pools resolve it; invalid without pools. */
    static PoolHelpers::Reference makeReference (const Content& c, const juce::String& referenceText);

    /** The pooled image, decoded on first use; an empty handle when there is none. */
    static ImagePool::ManagedEntryPtr load (const Content& c, const PoolHelpers::Reference& ref,
                                            PoolHelpers::LookupMode mode = PoolHelpers::FindOrLoadWeak);

    /** The reference names of the images in the project's pool. */
    static juce::StringArray getReferenceNames (const Content& c);
};

/** The filmstrip a slider or button is drawn from: the pooled image its "filmstripImage" names,
    held strongly while the component uses it. Views read it while the script changes it. */
class FilmstripImage
{
public:
    static constexpr const char* defaultSkin = "Use default skin";

    /** Loads the named image; "Use default skin" or an empty text lets the pool drop the image
        (the hold turns weak). A name that does not load leaves no image. Answers whether the text
        names an image. */
    bool set (const Content::ScriptComponent& owner, const juce::String& referenceText);

    /** The image, or an invalid one for the default drawing. */
    juce::Image get() const;

    /** "Load new File", "Use default skin", then the images of the project's pool. */
    static juce::StringArray getOptions (const Content::ScriptComponent& owner);

private:
    mutable juce::SpinLock lock;
    ImagePool::ManagedEntryPtr image;
    bool shown = false;
};
} // namespace norvo::ScriptingApi
