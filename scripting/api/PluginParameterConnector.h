#pragma once

#include "scripting/api/ValueSource.h"

#include <atomic>

namespace norvo
{
/** The part of an interface control that a host parameter hangs on. The control tells its
    parameter about value changes; the parameter tells the host.
*/
class PluginParameterConnector
{
public:
    /** The host side: a plug-in parameter that follows one control. */
    class HostParameter
    {
    public:
        virtual ~HostParameter() = default;

        /** A control's new value (not normalised) and where it came from; the host hears it
            unless it came from the host. Any thread but an audio thread. */
        virtual void sendToHost (float controlValue, ValueSource source) = 0;
    };

    virtual ~PluginParameterConnector() = default;

    void setConnectedParameter (HostParameter* p) noexcept { parameter.store (p); }
    HostParameter* getConnectedParameter() const noexcept { return parameter.load(); }

private:
    std::atomic<HostParameter*> parameter { nullptr };
};
} // namespace norvo
