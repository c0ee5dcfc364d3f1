#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{

class Processor;
class ProcessorModelHost;

/** Inserts and deletes modules on a thread that may do so, and runs their interface jobs on the
    message thread.
*/
class GlobalAsyncModuleHandler
{
public:
    explicit GlobalAsyncModuleHandler (ProcessorModelHost& host);

    /** Runs the insertion (on the scripting thread at once, elsewhere deferred to the sample
        loading thread), then tells the module's parent to rebuild its editors.
    */
    void addAsync (Processor* p, std::function<void()> insert);

    /** Takes ownership of p, which is already out of its chain (or is taken out by the callback),
        and deletes it later: the callback runs first, then on the message thread the delete
        listeners are told, last registered first, and p is deleted. While the controller is
        being destroyed all of this happens at once.
    */
    void removeAsync (Processor* p, std::function<void()> remove);

private:
    ProcessorModelHost& host;

    JUCE_DECLARE_NON_COPYABLE (GlobalAsyncModuleHandler)
};

} // namespace norvo
