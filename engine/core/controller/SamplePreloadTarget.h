#pragma once

namespace norvo
{
/** A module that keeps sample data preloaded (the sampler): the sample manager releases the
    preloads it held back while a preset was built and applies the disk mode to it. */
class SamplePreloadTarget
{
public:
    virtual ~SamplePreloadTarget() = default;

    // A preload was asked for while preloading was held back.
    virtual bool isPreloadPending() const noexcept = 0;

    // Reloads every preload buffer with the voices stopped.
    virtual void refreshPreloadSizes() = 0;

    // 2 in disk mode 1, else 1: multiplies the preload and streaming buffer sizes.
    virtual void setPreloadMultiplier (int multiplier) = 0;
};
} // namespace norvo
