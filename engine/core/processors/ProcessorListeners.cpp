#include "engine/core/processors/Processor.h"

namespace norvo
{

namespace
{
// A listener removes its registrations only while its module exists: a module that goes first
// disconnects every listener when its notification source shuts down.
void unregisterFromModule (dispatch::Listener& listener, juce::WeakReference<Processor>& module)
{
    if (auto* p = module.get())
        listener.removeListener (p->getDispatcher(), dispatch::DispatchType::sendNotification);

    module = nullptr;
}
} // namespace

Processor::BypassListener::BypassListener (dispatch::RootObject& root)
    : listener (root, *this, [this] (dispatch::library::Processor* source, bool bypassed) {
          if (auto* p = Processor::fromDispatcher (source))
              onBypassChange (p, bypassed);
      })
{
}

Processor::BypassListener::~BypassListener()
{
    unregister();
}

void Processor::BypassListener::unregister()
{
    unregisterFromModule (listener, module);
}

void Processor::BypassListener::listenTo (Processor* p, dispatch::DispatchType n)
{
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

void Processor::AttributeListener::listenTo (Processor* p, const juce::uint16* attributeIndexes, int count, dispatch::DispatchType n)
{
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
    const auto filter = (std::uint8_t) listener.getSlotFilter();

    if (! p->getDispatcher().addOtherChangeListener (&listener, filter, dispatch::DispatchType::sendNotificationAsync))
        module = nullptr;
}

Processor::OtherListener::~OtherListener()
{
    unregisterFromModule (listener, module);
}

} // namespace norvo
