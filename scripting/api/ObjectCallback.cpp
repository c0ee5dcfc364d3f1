#include "scripting/api/ObjectCallback.h"

#include "scripting/api/JavascriptProcessor.h"
#include "norvoscript/HeldThis.h"

namespace norvo
{
void giveCountedThis (WeakCallbackHolder& callback, juce::ReferenceCountedObject& object, NorvoJavascriptEngine* engine)
{
    // Called on the scripting pool or where the object's module loads and saves, while the
    // object's last count may go in a run on any other thread: a weak reference read there could
    // take the object up again in its end. The holder and its queued copies count it instead.
    const auto self = std::make_shared<HeldThis> (engine != nullptr ? engine->getValueKeepers() : nullptr);
    self->hold (object);
    callback.setThisLookup (HeldThis::makeLookup (self));
}

std::optional<WeakCallbackHolder> makeObjectCallback (ConstScriptingObject& object, const juce::var& f, int numArguments,
                                                      const juce::Identifier& debugName)
{
    auto* owner = object.getOwningProcessor();
    auto* jp = dynamic_cast<JavascriptProcessor*> (owner);
    WeakCallbackHolder callback (owner, jp != nullptr ? jp->getScriptEngine() : nullptr, f, numArguments);

    if (callback.isEmpty())
        return std::nullopt;

    callback.keepCountedReference();
    giveCountedThis (callback, object, jp != nullptr ? jp->getScriptEngine() : nullptr);
    callback.registerAsSource (&object, debugName);
    return callback;
}
} // namespace norvo
