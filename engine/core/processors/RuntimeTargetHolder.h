#pragma once

namespace norvo
{

class MainController;

/** Modules that connect to run-time targets of the instance (global cables, routing slots).
    After a preset is built every holder is disconnected and connected again; clearing a preset
    disconnects every holder first.
*/
class RuntimeTargetHolder
{
public:
    virtual ~RuntimeTargetHolder() = default;

    virtual void connectRuntimeTargets (MainController* mc) = 0;
    virtual void disconnectRuntimeTargets (MainController* mc) = 0;

    /** Whether the holder's targets are computed per voice. */
    virtual bool isPolyphonicTarget() const = 0;
};

} // namespace norvo
