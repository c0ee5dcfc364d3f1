/*
 * Lists what a debugger can show of a script and answers its questions about names.
 * createDebugInformation rebuilds the list of entries under debugLock; the engine's count, entry
 * and lookup calls take the same lock, so they meet no half-filled list. Entries for variables
 * look their value up when asked and pass it through a ShownValue tied to debugReadGate, because
 * script runs may be writing meanwhile. Registers are read from a published copy, which
 * publishRegisters has to refresh. The type numbers given to entries are positions in the table of
 * getTypeColourAndLetter.
 */
#include "norvoscript/interpreter/RootObject.h"

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

namespace
{
// Locations are matched to constants or registers by position alone. An index with no recorded
// location gives a default one rather than an error.
DebugableObjectBase::Location locationAt (const juce::Array<RO::JavascriptNamespace::Location>& locations, int index)
{
    if (! juce::isPositiveAndBelow (index, locations.size()))
        return {};

    auto& l = locations.getReference (index);
    return { l.fileName, l.charNumber };
}

// A root variable or a global, which runs write on their threads: read through the gate, and
// while a run is under way the value read last shows, at first the one read as the entry was made.
class RootValueInformation : public DynamicObjectDebugInformation
{
public:
    RootValueInformation (juce::DynamicObject* o, const juce::Identifier& propertyId, int type, std::shared_ptr<DebugReadGate> g, const juce::var& readAsMade)
        : DynamicObjectDebugInformation (o, propertyId, type), shown (DebugReadGate::tryingReadsOf (std::move (g)), true)
    {
        // Seeds the value to fall back on, so that a first getValue during a run already has
        // something to return.
        shown.show (readAsMade);
    }

    juce::var getValue() const override
    {
        juce::var value;

        // When the gate refuses the read, the lambda has not run and value is still void, so the
        // last shown value is returned instead.
        if (! shown.read ([&] { value = DynamicObjectDebugInformation::getValue(); }))
            return shown.lastShown();

        return shown.show (value);
    }

private:
    ShownValue shown;
};
} // namespace

juce::AttributedString RO::InlineFunction::Object::getDescription() const
{
    juce::StringArray names;

    for (auto& p : parameterNames)
        names.add (p.toString());

    return createFunctionDescription (comment, names);
}

DebugInformationBase::Ptr RO::JavascriptNamespace::createConstantInformation (int index, bool asMember)
{
    // the value reaches the table only while the namespace lives
    juce::WeakReference<JavascriptNamespace> self (this);
    auto name = constObjects.getName (index);
    // A namespace's member turns undefined once the namespace is gone, a root entry turns void.
    const auto whenGone = asMember ? juce::var::undefined() : juce::var();
    // Held by shared pointer so that copies of the lambda below share one last shown value.
    auto shown = std::make_shared<ShownValue> (DebugReadGate::tryingReadsOf (debugReadGate), false);
    auto value = [self, index, whenGone, shown] {
        auto* ns = self.get();
        // The entry may outlive the namespace, and the table may have changed since it was made,
        // so both are checked at each read.
        return ns != nullptr && index < ns->constObjects.size() ? shown->show (*ns->constObjects.getVarPointerAt (index)) : whenGone;
    };

    return new LambdaValueInformation (value, name, {}, 2, locationAt (constLocations, index), comments[name].toString());
}

// Works like createConstantInformation, but reads the register's published copy: the value shown
// is as recent as the last publishRegisters.
DebugInformationBase::Ptr RO::JavascriptNamespace::createRegisterInformation (int index, bool asMember)
{
    juce::WeakReference<JavascriptNamespace> self (this);
    auto name = varRegister.getName (index);
    const auto whenGone = asMember ? juce::var::undefined() : juce::var();
    auto shown = std::make_shared<ShownValue> (DebugReadGate::tryingReadsOf (debugReadGate), false);
    auto value = [self, index, whenGone, shown] {
        auto* ns = self.get();
        return ns != nullptr && juce::isPositiveAndBelow (index, RegisterStorage::numRegisters) ? shown->show (ns->varRegister.readPublished (index)) : whenGone;
    };

    return new LambdaValueInformation (value, name, asMember ? id : juce::Identifier(), 0, locationAt (registerLocations, index), comments[name].toString());
}

// The sum has to cover the same three groups as getChildElement, which maps an index onto them in
// the order registers, inline functions, constants.
int RO::JavascriptNamespace::getNumChildElements() const
{
    return varRegister.getNumUsedRegisters() + inlineFunctions.size() + constObjects.size();
}

// Each group that does not hold the index takes its size off it. With 2 registers, 3 functions and
// 1 constant, index 4 becomes 2, the third function; index 5 becomes 3, which no function has,
// then 0, the first constant. An index outside all groups gives null.
DebugInformationBase::Ptr RO::JavascriptNamespace::getChildElement (int index)
{
    const auto numRegisters = varRegister.getNumUsedRegisters();

    if (juce::isPositiveAndBelow (index, numRegisters))
        return createRegisterInformation (index, true);

    index -= numRegisters;

    if (auto* f = inlineFunctions[index].get())
        return new ObjectDebugInformationWithCustomName (f, 3, id + "." + f->name);

    index -= inlineFunctions.size();

    if (juce::isPositiveAndBelow (index, constObjects.size()))
        return createConstantInformation (index, true);

    return nullptr;
}

// The root data is a namespace with registers of its own, so these are published along with those
// of the listed namespaces.
void RO::NorvoSpecialData::publishRegisters (bool mayWait) noexcept
{
    varRegister.publish (mayWait);

    for (auto* ns : namespaces)
        ns->varRegister.publish (mayWait);
}

void RO::NorvoSpecialData::createDebugInformation (juce::DynamicObject* rootObject)
{
    const juce::ScopedLock sl (debugLock);
    debugInformation.clear();

    for (int i = 0; i < constObjects.size(); ++i)
        debugInformation.add (createConstantInformation (i, false));

    for (int i = 0; i < varRegister.getNumUsedRegisters(); ++i)
        debugInformation.add (createRegisterInformation (i, false));

    for (auto* api : apiClasses)
        debugInformation.add (new DebugableObjectInformation (api, juce::Identifier (api->getDebugName()), 6));

    static const juce::Identifier globalsId ("Globals");

    // A copy of one property, value included, so that entries can be made after the gated read has
    // ended.
    struct Listed
    {
        juce::DynamicObject* object;
        juce::Identifier id;
        int type;
        juce::var value;
    };

    // The lists a realtime run may grow are copied between runs; the caller's script lock keeps
    // the script's own threads out.
    std::vector<Listed> listed;
    debugReadGate->readOnceRealtimeRunsEnd ([&] {
        // Without a Globals object the cast gives null and no globals are listed.
        if (auto* g = rootObject->getProperty (globalsId).getDynamicObject())
            for (auto& p : g->getProperties())
                listed.push_back ({ g, p.name, 4, p.value });

        // Methods get type 7 and other values type 1; hidden names are left out.
        for (auto& p : rootObject->getProperties())
            if (! getHiddenProperties().contains (p.name))
                listed.push_back ({ rootObject, p.name, p.value.isMethod() ? 7 : 1, p.value });
    });

    // The copied value becomes the one the entry shows until a read succeeds.
    for (const auto& l : listed)
        debugInformation.add (new RootValueInformation (l.object, l.id, l.type, debugReadGate, l.value));

    for (auto* ns : namespaces)
        debugInformation.add (new DebugableObjectInformation (ns, ns->id, 8));

    static const juce::Identifier inlineFunctionId ("InlineFunction");

    for (auto* f : inlineFunctions)
        debugInformation.add (new DebugableObjectInformation (f, inlineFunctionId, 3));

    for (auto* c : callbacks)
        if (c->isCallbackDefined)
            debugInformation.add (new DebugableObjectInformation (c, c->callbackName, 5));

    debugInformation.add (new ManualDebugObject::Holder (std::make_unique<ManualGraphicsObject>()));
    debugInformation.add (new ManualDebugObject::Holder (std::make_unique<ManualEventObject>()));
}

//==============================================================================
void NorvoJavascriptEngine::rebuildDebugInformation()
{
    root->getSpecialData().createDebugInformation (root.get());
}

int NorvoJavascriptEngine::getNumDebugEntries() const
{
    auto& data = root->getSpecialData();
    const juce::ScopedLock sl (data.debugLock);
    return data.debugInformation.size();
}

// The returned pointer holds a reference, so the entry outlives a rebuild that clears the list.
// The count is taken under a separate lock, so a rebuild in between may change what an index
// names.
DebugInformationBase::Ptr NorvoJavascriptEngine::getDebugEntry (int index) const
{
    auto& data = root->getSpecialData();
    const juce::ScopedLock sl (data.debugLock);
    return data.debugInformation[index];
}

juce::StringArray NorvoJavascriptEngine::getInlineFunctionNames (int numParameters) const
{
    auto& data = root->getSpecialData();
    juce::StringArray names;

    // -1 asks for every inline function, whatever its parameters.
    const auto takes = [numParameters] (const auto* f) { return numParameters == -1 || f->getNumParameters() == numParameters; };

    for (auto* f : data.inlineFunctions)
        if (takes (f))
            names.add (f->name.toString());

    // Functions of a namespace are listed with its id in front, as "ns.name"; those of the root
    // stand bare.
    for (auto* ns : data.namespaces)
        for (auto* f : ns->inlineFunctions)
            if (takes (f))
                names.add (ns->id.toString() + "." + f->name.toString());

    return names;
}

void NorvoJavascriptEngine::getTypeColourAndLetter (int type, juce::uint32& colour, char& letter)
{
    struct Kind
    {
        juce::uint32 colour;
        char letter;
    };

    // Ordered by type number: a new type needs its row at the matching position.
    static const Kind kinds[] = { { 0xFFFF0000, 'R' }, { 0xFF00FFFF, 'V' }, { 0xFFFFFF00, 'C' }, { 0xFF0000FF, 'I' }, { 0xFF008000, 'G' }, { 0xFF800080, 'F' }, { 0xFFFFA500, 'A' }, { 0xFF800080, 'F' }, { 0xFFFFC0CB, 'N' } };

    // The unsigned cast turns a negative type into a huge number, so it fails the same test as one
    // past the end and gets the 'V' row.
    auto kind = (juce::uint32) type < std::size (kinds) ? kinds[type] : kinds[1];
    letter = kind.letter;

    // alpha 0x99, hue and saturation kept, brightness 0.8
    juce::uint32 channels[3] = { (kind.colour >> 16) & 0xff, (kind.colour >> 8) & 0xff, kind.colour & 0xff };
    auto brightest = juce::jmax (channels[0], channels[1], channels[2]);
    colour = 0x99000000;

    for (int i = 0; i < 3; ++i)
    {
        // Scaling by the brightest channel brings that one to 204, which is 0.8 of 255, and keeps
        // the ratios. 0xFFFFA500 has channels 255, 165 and 0, which become 204, 132 and 0, so the
        // result is 0x99CC8400. Black would divide by zero and becomes grey instead.
        auto scaled = brightest == 0 ? 204u : (juce::uint32) juce::roundToInt ((double) channels[i] * 204.0 / (double) brightest);
        colour |= scaled << (16 - 8 * i);
    }
}

juce::String NorvoJavascriptEngine::getHoverText (const juce::String& token)
{
    try
    {
        // Starting as the token itself marks "nothing read": a refused read or an unknown name
        // leaves it equal, and the result is empty. So does a value whose text is the token.
        juce::String text = token;

        // read between runs, which write what it reads; while one is under way, no text. Only a
        // path is read, never a call: the read holds new runs back, the audio thread's too, and a
        // hover must not act on the script.
        root->getSpecialData().debugReadGate->tryRead ([&] {
            if (auto value = root->readNamedValue (token))
                text = value->toString();
        });
        return text != token ? token + ": " + text : juce::String();
    }
    catch (RO::Error&)
    {
    }
    catch (const juce::String&)
    {
    }

    return {};
}

// Tries the listed entries by name first, and reads the token as a script value only when none
// matches. A read that throws gives null.
DebugableObjectBase* NorvoJavascriptEngine::findDebugObject (const juce::String& token)
{
    if (token.isEmpty())
        return nullptr;

    auto lookup = [this] (const juce::String& name) -> DebugableObjectBase* {
        auto& data = root->getSpecialData();
        const juce::ScopedLock sl (data.debugLock);

        // The first match in list order wins, by debug name or instance name.
        for (auto* entry : data.debugInformation)
            if (auto* o = entry->getObject(); o != nullptr && ! o->isHiddenFromLookup()
                                              && (o->getDebugName() == name || o->getInstanceName().toString() == name))
                return o;

        return nullptr;
    };

    if (auto* found = lookup (token))
        return found;

    try
    {
        juce::var value;
        // If the gate refuses or the name is unknown, value stays void and the cast at the end
        // gives null.
        root->getSpecialData().debugReadGate->tryRead ([&] { value = root->readNamedValue (token).value_or (juce::var()); });

        // Arrays and texts are no debug objects themselves, so the entries named "Array" and
        // "String" stand in for them, if listed.
        if (value.isArray())
            return lookup ("Array");

        if (value.isString())
            return lookup ("String");

        return dynamic_cast<DebugableObjectBase*> (value.getObject());
    }
    catch (RO::Error&)
    {
    }
    catch (const juce::String&)
    {
    }

    return nullptr;
}
} // namespace norvo
