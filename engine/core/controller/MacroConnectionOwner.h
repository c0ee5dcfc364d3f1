#pragma once

namespace norvo
{
class Processor;

/** The master chain's macro slots as the controller sees them: a module that goes away takes
    its macro connections with it. */
class MacroConnectionOwner
{
public:
    virtual ~MacroConnectionOwner() = default;

    // Removes the connections of that module from every slot; with null, those whose module is gone.
    virtual void removeConnectionsOfProcessor (Processor* p) = 0;
};
} // namespace norvo
