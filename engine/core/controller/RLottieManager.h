#pragma once

#include "engine/core/processors/ControlledObject.h"

#include <juce_core/juce_core.h>

namespace norvo
{
/** Through which Lottie animations are made. A manager is usable once its result is a success. */
class RLottieManager
{
public:
    virtual ~RLottieManager() { masterReference.clear(); }

    virtual juce::File getLibraryFile() const = 0;

    juce::Result getInitResult() const { return initResult; }
    void setInitResult (const juce::Result& r) { initResult = r; }

private:
    juce::Result initResult = juce::Result::fail ("This Manager is not initialised. Call init() before using it");

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieManager)
};

/** The controller's animation manager: the animation library is linked in, not loaded from disk. */
class NorvoRLottieManager : public RLottieManager, public ControlledObject
{
public:
    explicit NorvoRLottieManager (ProcessorModelHost* mc) : ControlledObject (mc, false) {}

    juce::File getLibraryFile() const override { return juce::File ("/usr/local/lib/"); }
};
} // namespace norvo
