#pragma once

namespace norvo
{

/** Modules that render differently offline (higher quality, no time limits). */
class NonRealtimeProcessor
{
public:
    virtual ~NonRealtimeProcessor() = default;

    /** Called at the start of the next block, or of an offline render, when the mode changes. */
    virtual void setNonRealtimeMode (bool isNonRealtime) = 0;
};

} // namespace norvo
