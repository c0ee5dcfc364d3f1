/*
 * Connects listener objects to the notification source of a module. Each one wraps a dispatch
 * listener whose callback turns the source back into its Processor and then calls the matching
 * change method. Bypass and attribute listeners can be moved from module to module with
 * listenTo(), while the other-change listener is bound to one module when constructed. Destroying
 * any of them removes it from its sources.
 */
#include "engine/core/processors/Processor.h"

namespace norvo
{

namespace
{
// A listener follows one module, so leaving it is leaving every source: that reads nothing of
// the module, which another thread may be deleting, and leaves no record of a module that went
// first to hide the next module's queue at the same address or fill the table.
void unregisterFromModule (dispatch::Listener& listener, juce::WeakReference<Processor>& module)
{
    listener.removeFromEverySource();
    module = nullptr;
}
} // namespace

Processor::BypassListener::BypassListener (dispatch::RootObject& root)
    : listener (root, *this, [this] (dispatch::library::Processor* source, bool bypassed) {
          // A source that maps to no module is dropped here, so onBypassChange() never receives
          // null.
          if (auto* p = Processor::fromDispatcher (source))
              onBypassChange (p, bypassed);
      })
{
}

Processor::BypassListener::~BypassListener()
{
    // Runs in the destructor body, while the listener and module members still exist.
    unregister();
}

void Processor::BypassListener::unregister()
{
    unregisterFromModule (listener, module);
}

void Processor::BypassListener::leave()
{
    // Only the dispatch listener is told to leave; the module reference keeps its value, unlike in
    // unregister().
    listener.leave();
}

void Processor::BypassListener::listenTo (Processor* p, dispatch::DispatchType n)
{
    // The old module is left even when p is null, so listenTo (nullptr, n) simply stops listening.
    unregister();

    if (p != nullptr && p->getDispatcher().addBypassListener (&listener, n))
        module = p;
}

//==============================================================================
Processor::AttributeListener::AttributeListener (dispatch::RootObject& root)
    : listener (root, *this, [this] (dispatch::library::Processor* source, juce::uint16 attributeIndex) {
          if (auto* p = Processor::fromDispatcher (source))
              onAttributeChange (p, attributeIndex);
      })
{
}

Processor::AttributeListener::~AttributeListener()
{
    unregister();
}

void Processor::AttributeListener::unregister()
{
    unregisterFromModule (listener, module);
}

void Processor::AttributeListener::leave()
{
    listener.leave();
}

void Processor::AttributeListener::listenTo (Processor* p, const juce::uint16* attributeIndexes, int count, dispatch::DispatchType n)
{
    // Each call replaces the earlier set of attributes: listening to 0 and 1 and then to 2 leaves
    // only 2.
    unregister();

    if (p != nullptr && p->getDispatcher().addAttributeListener (&listener, attributeIndexes, count, n))
        module = p;
}

//==============================================================================
Processor::OtherListener::OtherListener (Processor* p, int slot)
    : listener (
        p->getModelHost()->getRootDispatcher(), *this,
        [this] (dispatch::library::Processor* source) {
            if (auto* owner = Processor::fromDispatcher (source))
                otherChange (owner);
        },
        (std::uint32_t) juce::jlimit (0, (int) Processor::numOtherChangeSlots - 1, slot)),
      module (p)
{
    // Read back from the listener, which was built with the clamped slot, so an out-of-range
    // argument such as -1 registers as slot 0.
    const auto filter = (std::uint8_t) listener.getSlotFilter();

    // The initialiser list has already set module, so a refused registration must clear it again.
    // p must not be null, since its host is needed to build the listener.
    if (! p->getDispatcher().addOtherChangeListener (&listener, filter, dispatch::DispatchType::sendNotificationAsync))
        module = nullptr;
}

void Processor::OtherListener::leave()
{
    listener.leave();
}

Processor::OtherListener::~OtherListener()
{
    unregisterFromModule (listener, module);
}

} // namespace norvo
