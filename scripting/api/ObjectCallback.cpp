#include "scripting/api/ObjectCallback.h"

#include "scripting/api/JavascriptProcessor.h"

namespace norvo
{
std::optional<WeakCallbackHolder> makeObjectCallback (ConstScriptingObject& object, const juce::var& f, int numArguments,
                                                      const juce::Identifier& debugName)
{
    auto* owner = object.getOwningProcessor();
    auto* jp = dynamic_cast<JavascriptProcessor*> (owner);
    WeakCallbackHolder callback (owner, jp != nullptr ? jp->getScriptEngine() : nullptr, f, numArguments);

    if (callback.isEmpty())
        return std::nullopt;

    callback.keepCountedReference();
    callback.setWeakThisObject (&object);
    callback.registerAsSource (&object, debugName);
    return callback;
}
} // namespace norvo
