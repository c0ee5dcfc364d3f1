/*
 * Turns script values and native objects into the names, types, texts, children and views that the
 * debugger shows. Entries forward to their object and fall back to neutral answers without one,
 * while value entries read their value anew for each question. Since scripts may change arrays and
 * objects during a read, ShownValue hands out display copies, built one property or element at a
 * time through a reader that may refuse, and falls back to the last copy kept. The same copies cut
 * cycles, so that a view can walk them to the end.
 */
#include "norvoscript/DebugInformation.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugViewRegistry.h"
#include "norvoscript/SharedValuesObject.h"
#include "norvoscript/interpreter/RootObject.h"

#include <thread>
#include <typeinfo>
#include <unordered_map>

namespace norvo
{
DebugInformationBase::Ptr DebugableObjectBase::getChildElement (int) { return nullptr; }
DebugInformationBase::Ptr DebugableObjectBase::getChildElementForId (const juce::Identifier&) { return nullptr; }

int DebugInformationBase::getTypeNumber() const
{
    auto* o = getObject();
    return o != nullptr ? o->getTypeNumber() : 0;
}

int DebugInformationBase::getNumChildElements() const
{
    // An object without a child list answers -1; the views count it as none.
    auto* o = getObject();
    return o != nullptr ? juce::jmax (0, o->getNumChildElements()) : 0;
}

DebugInformationBase::Ptr DebugInformationBase::getChildElement (int index)
{
    auto* o = getObject();
    return o != nullptr ? o->getChildElement (index) : nullptr;
}

juce::String DebugInformationBase::getNameText() const
{
    auto* o = getObject();
    return o != nullptr ? o->getDebugName() : "undefined";
}

juce::String DebugInformationBase::getCategoryText() const
{
    auto* o = getObject();
    return o != nullptr ? o->getCategoryText() : juce::String();
}

DebugableObjectBase::Location DebugInformationBase::getDebugLocation() const
{
    auto* o = getObject();
    return o != nullptr ? o->getLocation() : DebugableObjectBase::Location();
}

juce::String DebugInformationBase::getTypeText() const
{
    auto* o = getObject();
    // Without an object the entry's kind stands in for the type: number 2 reads "Constant".
    return o != nullptr ? o->getDataTypeText() : getKindName (getTypeNumber());
}

juce::String DebugInformationBase::getValueText() const
{
    auto* o = getObject();
    return o != nullptr ? o->getDebugValue() : juce::String();
}

bool DebugInformationBase::isShownInWatchTable() const
{
    auto* o = getObject();
    // An entry without an object, such as a plain value, counts as shown; only an object can ask
    // to be left out. Autocomplete below follows the same rule.
    return o == nullptr || o->isShownInWatchTable();
}

bool DebugInformationBase::isOfferedForAutocomplete() const
{
    auto* o = getObject();
    return o == nullptr || o->isOfferedForAutocomplete();
}

juce::AttributedString DebugInformationBase::getDescription() const
{
    auto* o = getObject();
    return o != nullptr ? o->getDescription() : juce::AttributedString();
}

void DebugInformationBase::onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify)
{
    if (auto* o = getViewedObject())
        o->onDoubleClick (e, componentToNotify);
}

std::unique_ptr<juce::Component> DebugInformationBase::createPopupComponent (const juce::MouseEvent& e, juce::Component* parent)
{
    auto* o = getObjectForView();
    return o != nullptr ? o->createPopupComponent (e, parent) : nullptr;
}

void DebugInformationBase::appendComment (juce::AttributedString& description, const juce::String& comment)
{
    // An empty comment leaves the description without any text, not even an attribute for an empty
    // range.
    if (comment.isNotEmpty())
        description.append (comment, juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f), juce::Colours::white);
}

void DebugInformation::onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify)
{
    DebugInformationBase::onDoubleClick (e, componentToNotify);
    DebugViewRegistry::handleValueDoubleClick (getValue(), componentToNotify);
}

std::unique_ptr<juce::Component> DebugInformation::createPopupComponent (const juce::MouseEvent& e, juce::Component* parent)
{
    // The object's own view comes first; the general view of contents is only for values whose
    // object offers none.
    if (auto view = DebugInformationBase::createPopupComponent (e, parent))
        return view;

    const auto value = getValue();

    // Buffers are turned away before the container test, and so are plain values, which have no
    // contents to open.
    if (VariantBuffer::isBuffer (value) || ! (value.isArray() || value.getDynamicObject() != nullptr))
        return nullptr;

    const auto title = juce::String (value.isArray() ? "Show Array: " : "Show Object: ") + getNameText();
    // The view gets a copy, so it neither follows later changes of the script's value nor runs
    // into its cycles.
    return DebugViewRegistry::createValueView (title, createDisplayCopy (value));
}

DebugableObjectBase* DebugInformationBase::getObjectForView()
{
    auto* o = getViewedObject();

    // The insert text has to be on the object before the object creates its view:
    // ComponentForDebugInformation reads it in its constructor and finds the replaced object by it
    // after a recompile.
    if (o != nullptr)
        o->setLastExpression (getInsertText());

    return o;
}

juce::String DebugInformationBase::getKindName (int typeNumber)
{
    static const char* names[] = { "Register", "Variable", "Constant", "InlineFunction", "Globals", "Callback", "", "ExternalFunction", "Namespace" };
    // The position in the table is the type number, so the empty name at 6 must stay to keep 7 and
    // 8 in place. Numbers outside 0 to 8 give an empty text.
    return juce::isPositiveAndBelow (typeNumber, (int) std::size (names)) ? names[typeNumber] : "";
}

juce::String DebugInformation::getVarTypeName (const juce::var& v)
{
    if (v.isUndefined())
        return "undefined";
    if (v.isArray())
        return "Array";
    if (v.isBool())
        return "bool";
    if (v.isInt() || v.isInt64())
        return "int";
    // Tested before isObject, so a buffer reads "Buffer" and not the general "Object".
    if (VariantBuffer::isBuffer (v))
        return "Buffer";
    if (v.isObject())
    {
        if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
            return d->getDataTypeText();

        return "Object";
    }
    if (v.isDouble())
        return "double";
    if (v.isString())
        return "String";
    if (v.isMethod())
        return "function";

    // Void and the rest (a memory block) read as undefined in the watch table.
    return "undefined";
}

juce::String DebugInformation::getValueText (const juce::var& v)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d->getDebugValue();

    if (v.isArray() || v.getDynamicObject() != nullptr)
    {
        try
        {
            // Writing JSON goes one call deeper for each level of the value. checkNesting throws
            // its message for a value it refuses, and that message is then shown in place of the
            // value.
            script::checkNesting (v, "value");
        }
        catch (const juce::String& problem)
        {
            return problem;
        }

        return juce::JSON::toString (v, true, 15);
    }

    return v.toString();
}

LambdaValueInformation::LambdaValueInformation (std::function<juce::var()> f, const juce::Identifier& i, const juce::Identifier& ns,
                                                int type, const DebugableObjectBase::Location& l, const juce::String& c)
    : valueFunction (std::move (f)), id (i), namespaceId (ns), typeNumber (type), location (l)
{
    appendComment (description, c);
}

LambdaValueInformation::~LambdaValueInformation()
{
    // Child entries hold their parent weakly. From here on their read functions find null and give
    // a void value instead of calling into a destroyed parent.
    masterReference.clear();
}

juce::String LambdaValueInformation::getNameText() const
{
    // With namespace "Ui" and id "knob" the name reads "Ui.knob"; without a namespace it is "knob"
    // alone.
    return namespaceId.isValid() ? namespaceId.toString() + "." + id.toString() : id.toString();
}

juce::String LambdaValueInformation::getValueText() const
{
    return getValueTextOf (getValue());
}

juce::String LambdaValueInformation::getValueTextOf (const juce::var& v)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d->getDebugValue();

    if (auto* b = VariantBuffer::getBuffer (v))
        return b->getDescription();

    if (auto* a = v.getArray())
    {
        juce::StringArray elements;

        // Nested arrays are written out in the same way, while an object inside an array shows its
        // name and not its value. An array longer than maxArrayElementsInText shows that many
        // elements and ends in ", (...)]"; an empty one gives "[]".
        for (int i = 0; i < juce::jmin (a->size(), maxArrayElementsInText); ++i)
        {
            const auto& e = a->getReference (i);
            auto* d = dynamic_cast<DebugableObjectBase*> (e.getObject());
            elements.add (e.isArray() ? getValueTextOf (e) : d != nullptr ? d->getDebugName()
                                                                          : e.toString());
        }

        return "[" + elements.joinIntoString (", ") + (a->size() > maxArrayElementsInText ? ", (...)]" : "]");
    }

    return v.toString();
}

int LambdaValueInformation::getNumChildElements() const
{
    const auto v = getValue();
    auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject());

    // -1 means that the object has no child list of its own, so the contents of the value are
    // counted instead. A 0 is a real answer and ends the question here.
    if (d != nullptr && d->getNumChildElements() != -1)
        return d->getNumChildElements();

    if (auto* b = VariantBuffer::getBuffer (v))
        return b->getSize() <= maxBufferChildren ? b->getSize() : 0;

    if (auto* o = v.getDynamicObject())
        return o->getProperties().size();

    if (auto* a = v.getArray())
        return juce::jmin (a->size(), maxArrayChildren);

    return 0;
}

DebugInformationBase::Ptr LambdaValueInformation::getChildElement (int index)
{
    const auto v = getValue();
    auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject());

    if (d != nullptr && d->getNumChildElements() != -1 && juce::isPositiveAndBelow (index, d->getNumChildElements()))
        return d->getChildElement (index);

    // A child stores no value, only how to read it from the parent's current value, so it follows
    // the script's changes. The chain goes up through each level, and a child whose parent entry
    // is gone reads as void: whoever shows a child must keep its parent entry alive.
    juce::WeakReference<LambdaValueInformation> parent (this);
    auto child = [&] (std::function<juce::var (const juce::var&)> read, const juce::String& name) -> Ptr {
        return new LambdaValueInformation ([parent, read] {
            auto* p = parent.get();
            return p != nullptr ? read (p->getValue()) : juce::var();
        },
                                           juce::Identifier (name), namespaceId, typeNumber, location, {});
    };

    if (VariantBuffer::isBuffer (v))
        return child ([index] (const juce::var& pv) {
            auto* b = VariantBuffer::getBuffer (pv);
            // The size is checked again at each read, as the value may meanwhile be another
            // buffer: a sample past its end reads 0.0, and a value that is no buffer any more
            // reads void.
            return b == nullptr ? juce::var() : juce::var (juce::isPositiveAndBelow (index, b->getSize()) ? (double) b->loadSample (index) : 0.0);
        },
                      "%PARENT%[" + juce::String (index) + "]");

    if (auto* o = v.getDynamicObject(); o != nullptr && juce::isPositiveAndBelow (index, o->getProperties().size()))
    {
        // Bound by name and not by position, so the entry stays with its property when others are
        // added or removed. Property "gain" of "synth" is named "synth.gain".
        const auto property = o->getProperties().getName (index);
        return child ([property] (const juce::var& pv) { return pv.getProperty (property, {}); }, id.toString() + "." + property.toString());
    }

    // Any index is accepted here, as the array may grow or shrink later; the entry reads void
    // while the position doesn't exist. Index 2 of "list" is named "list[2]".
    if (v.isArray())
        return child ([index] (const juce::var& pv) {
            auto* a = pv.getArray();
            return a != nullptr && juce::isPositiveAndBelow (index, a->size()) ? a->getReference (index) : juce::var();
        },
                      id.toString() + "[" + juce::String (index) + "]");

    // A value without children or a property index out of range ends here with a plain entry
    // rather than null.
    return new DebugInformationBase();
}

namespace
{
// What one copy run carries through its recursion: the containers being copied, those already
// finished, and the budget of refused reads that all levels share.
struct DisplayCopyState
{
    // the objects and arrays from the top down to the value's container
    juce::Array<const void*> path;

    // every object or array copied so far with its copy: one reached again is not copied again
    std::unordered_map<const void*, juce::var> copies;

    // how a property or an element is read, with the refusals it still takes; none: in place
    const OneValueRead* readOne = nullptr;
    int refusalsLeft = 0;
    bool givenUp = false;

    int maxDepth = maxDisplayCopyDepth;

    // runs read and answers whether it ran, trying again while refusals are left
    bool readEach (const std::function<void()>& read)
    {
        if (readOne == nullptr)
        {
            read();
            return true;
        }

        while (! givenUp && ! (*readOne) (read))
        {
            // The budget counts for the whole copy and not for each read. With 2 refusals left,
            // the first leaves 1, the second 0 and the third gives up; from then on every read
            // answers false at once and the loops of all levels end.
            givenUp = --refusalsLeft < 0;
            std::this_thread::yield();
        }

        return ! givenUp;
    }
};

// Buffers and debug objects become texts, arrays and dynamic objects are rebuilt level by level,
// and other values are passed on as they are.
juce::var createDisplayCopy (const juce::var& v, DisplayCopyState& state)
{
    if (auto* b = VariantBuffer::getBuffer (v))
        return b->getDescription();

    auto* o = v.getDynamicObject();
    auto* a = v.getArray();

    if (o == nullptr && a == nullptr)
    {
        if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
            return d->getDebugName() + ": " + d->getDebugValue();

        return v;
    }

    const void* container = o != nullptr ? static_cast<const void*> (o) : static_cast<const void*> (a);

    // A container enters copies only when it is finished, so one still being copied isn't found
    // here and reaches the cycle test below. Shared contents are copied once, however many paths
    // lead to them.
    if (auto done = state.copies.find (container); done != state.copies.end())
        return done->second;

    auto& path = state.path;

    // An array a that holds itself gives ["<cycle>"]: the outer call puts a on the path, and the
    // inner one finds it there. A container below the depth limit gets the same text.
    if (path.contains (container) || path.size() >= state.maxDepth)
        return "<cycle>";

    path.add (container);
    juce::var copy;

    // a property or element is copied out in one read, and its own contents after it
    if (o != nullptr)
    {
        auto* c = new juce::DynamicObject();
        copy = c;

        // The number of properties is asked within each read, since the script may change the
        // object between two of them. Past the end the name stays null, which ends the loop just
        // as a run that gave up does.
        for (int i = 0;; ++i)
        {
            juce::Identifier name;
            juce::var value;

            if (! state.readEach ([&] {
                    if (const auto& properties = o->getProperties(); i < properties.size())
                    {
                        name = properties.getName (i);
                        value = properties.getValueAt (i);
                    }
                })
                || name.isNull())
                break;

            c->setProperty (name, createDisplayCopy (value, state));
        }
    }
    else
    {
        juce::Array<juce::var> elements;

        for (int i = 0;; ++i)
        {
            // An element may itself be void, so the end of the array needs a flag of its own and
            // can't be told from the value.
            bool there = false;
            juce::var element;

            if (! state.readEach ([&] {
                    if (i < a->size())
                    {
                        there = true;
                        element = a->getReference (i);
                    }
                })
                || ! there)
                break;

            elements.add (createDisplayCopy (element, state));
        }

        copy = elements;
    }

    // The path holds only the containers above the current value: without this step the same array
    // in two sibling properties would pass for a cycle.
    path.removeLast();
    state.copies[container] = copy;
    return copy;
}
} // namespace

juce::var createDisplayCopy (const juce::var& v, int maxDepth)
{
    DisplayCopyState state;
    state.maxDepth = maxDepth;
    return createDisplayCopy (v, state);
}

bool createDisplayCopyReadingEach (const juce::var& value, const OneValueRead& readOne, int giveUpAfter, juce::var& copy)
{
    DisplayCopyState state;
    state.readOne = &readOne;
    state.refusalsLeft = giveUpAfter;
    auto made = createDisplayCopy (value, state);

    // A run that gave up has left its containers cut short, so the result is dropped and the
    // caller's copy stays as it was.
    if (state.givenUp)
        return false;

    copy = std::move (made);
    return true;
}

ShownValue::ShownValue (OneValueRead r, bool keepsEveryValue) : readOne (std::move (r)), keepsAll (keepsEveryValue) {}

// Tells values that a run can alter while they are being shown from those that can be handed out
// directly.
bool ShownValue::isChangedInPlace (const juce::var& v)
{
    if (v.isArray())
        return true;

    // Only the script's own objects: a native one (a component, a module's handle) is shown, and
    // double-clicked, as itself. A call's scope object and the root, which a function holds as
    // "this", are the script's too: runs write their members in place.
    using RO = NorvoJavascriptEngine::RootObject;
    auto* o = v.getDynamicObject();
    // typeid accepts juce::DynamicObject itself but no class derived from it, so a derived native
    // object passes only as one of the three types named after it.
    return o != nullptr
           && (typeid (*o) == typeid (juce::DynamicObject) || dynamic_cast<SharedValuesObject*> (o) != nullptr
               || dynamic_cast<RO::CallScopeObject*> (o) != nullptr || dynamic_cast<RO*> (o) != nullptr);
}

juce::var ShownValue::show (const juce::var& value) const
{
    if (isChangedInPlace (value))
    {
        juce::var copy;

        // When the script holds the value too long, the entry shows its previous state, or a void
        // value if nothing was kept yet, and the caller doesn't wait any longer.
        if (! createDisplayCopyReadingEach (value, readOne, refusalsBeforeGivingUp, copy))
            return lastShown();

        keep (copy);
        return copy;
    }

    // what an entry keeps of an object is a display copy, so it keeps none of the script's alive
    if (keepsAll)
        keep (value.isObject() ? createDisplayCopy (value) : value);

    return value;
}

juce::var ShownValue::lastShown() const
{
    // The copy is made under the lock, as keep may swap the value on another thread at the same
    // moment.
    const juce::SpinLock::ScopedLockType sl (lastLock);
    return last;
}

void ShownValue::keep (juce::var kept) const
{
    // the value let go of goes outside the lock
    const juce::SpinLock::ScopedLockType sl (lastLock);
    // kept is a parameter and therefore outlives sl: the old value, now in kept, is destroyed
    // after the lock is released, and no other thread spins while a large copy is freed.
    std::swap (last, kept);
}

ObjectDebugInformation::ObjectDebugInformation (DebugableObjectBase* o, int type) : typeNumber (type), object (o) {}

int ObjectDebugInformation::getTypeNumber() const
{
    // 0 is a valid kind, so only a negative number leaves the answer to the object.
    if (typeNumber >= 0)
        return typeNumber;

    auto* o = getObject();
    return o != nullptr ? o->getTypeNumber() : 0;
}

juce::String ObjectDebugInformation::getInsertText() const
{
    auto* o = getObject();
    // This is the text findObjectRecursive compares with a view's expression. Without an object it
    // is empty, and refreshObject doesn't search for an empty expression.
    return o != nullptr ? o->getInstanceName().toString() : juce::String();
}

DynamicObjectDebugInformation::DynamicObjectDebugInformation (juce::DynamicObject* o, const juce::Identifier& i, int type)
    : typeNumber (type), object (o), id (i)
{
}

juce::var DynamicObjectDebugInformation::getValue() const
{
    // Read by name at each call, so the entry shows the property's present value; a property that
    // no longer exists reads as void.
    return object != nullptr ? object->getProperty (id) : juce::var();
}

juce::String DynamicObjectDebugInformation::getTypeText() const
{
    // "dangling" means that the object itself is missing. If only the property is missing, the
    // type reads "undefined".
    return object != nullptr ? getVarTypeName (getValue()) : "dangling";
}

juce::String DynamicObjectDebugInformation::getValueText() const
{
    // The class name is needed: the override without arguments hides the inherited function that
    // takes a value.
    return object != nullptr ? DebugInformation::getValueText (getValue()) : juce::String();
}

bool DynamicObjectDebugInformation::isShownInWatchTable() const
{
    static const juce::Array<juce::Identifier> hidden { "Array", "String", "Buffer", "Libraries" };
    return ! hidden.contains (id);
}

//==============================================================================
namespace
{
struct EventProperty
{
    const char* name;
    const char* type;
    const char* description;
};

// Looked up by name, so the order may differ from getPropertyNames: position 2 is "mouseUp" here
// and "x" there. A name has to stand in both lists, or its child element is null.
const EventProperty eventProperties[] = {
    { "mouseDownX", "int", "The x - position of the mouse click" },
    { "mouseDownY", "int", "the y - position of the mouse click" },
    { "mouseUp", "bool", "true if the mouse was released" },
    { "x", "int", "the current mouse x - position" },
    { "y", "int", "the current mouse y - position" },
    { "clicked", "bool", "true if the mouse is currently clicked" },
    { "doubleClick", "bool", "true if the mouse is currently double clicked" },
    { "rightClick", "bool", "true if the mouse is currently right clicked" },
    { "drag", "bool", "true if the mouse is currently dragged or clicked" },
    { "isDragOnly", "bool", "true if the mouse is currently dragged only (false on clicked)" },
    { "dragX", "int", "the drag x - delta from the start" },
    { "dragY", "int", "the drag y - delta from the start" },
    { "insideDrag", "bool", "true if the mouse is being dragged inside the component" },
    { "hover", "bool", "true if the mouse is hovering the component" },
    { "result", "int", "the result of the popup menue" },
    { "itemText", "String", "the text of the popup menu" },
    { "shiftDown", "bool", "true if the shift modifier is pressed" },
    { "cmdDown", "bool", "true if the cmd modifier is pressed" },
    { "altDown", "bool", "true if the alt modifier is pressed" },
    { "ctrlDown", "bool", "true if the ctrl modifier is pressed" },
};
} // namespace

const juce::StringArray& ManualEventObject::getPropertyNames()
{
    // The order fixes the child indexes and the order in which addConstantNames adds the names.
    static const juce::StringArray names { "mouseDownX", "mouseDownY", "x", "y", "clicked", "doubleClick", "rightClick",
                                           "mouseUp", "drag", "isDragOnly", "dragX", "dragY", "insideDrag", "hover",
                                           "result", "itemText", "shiftDown", "cmdDown", "altDown", "ctrlDown" };
    return names;
}

int ManualEventObject::getNumChildElements() const
{
    return getPropertyNames().size();
}

DebugInformationBase::Ptr ManualEventObject::getChildElement (int index)
{
    // StringArray gives an empty string for an index outside the list, and the test below turns
    // that into null before an Identifier is made of it.
    auto name = getPropertyNames()[index];
    return name.isEmpty() ? nullptr : getChildElementForId (juce::Identifier (name));
}

DebugInformationBase::Ptr ManualEventObject::getChildElementForId (const juce::Identifier& id)
{
    for (auto& p : eventProperties)
    {
        if (id.toString() == p.name)
        {
            auto* info = new SettableDebugInfo();
            // 2 is "Constant" in getKindName. The name and the insert text are the same, so
            // property "x" is both listed and inserted as "event.x".
            info->typeNumber = 2;
            info->typeText = p.type;
            info->name = "event." + juce::String (p.name);
            info->insertText = info->name;
            info->category = "Event Callback property";
            info->shown = true;
            info->autocompleteable = true;
            info->description.append ("\n" + juce::String (p.description), juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
            return info;
        }
    }

    return nullptr;
}

void ManualEventObject::addConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (auto& n : getPropertyNames())
        names.add (juce::Identifier (n));
}

// Builds the text in one string with a font for each part: bold headings, the comment in regular
// and parameter names in the code font. An empty parameter list leaves the heading "Parameters: "
// with nothing after it.
juce::AttributedString createFunctionDescription (const juce::String& comment, const juce::StringArray& parameterNames)
{
    const auto bold = juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
    const auto regular = juce::Font (CompiledTypefaces::getLatoRegular()).withHeight (13.0f);
    const auto code = juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (0.0f);

    s.append ("Description: ", bold, juce::Colours::black);
    s.append (comment, regular, juce::Colours::black.withBrightness (0.2f));
    s.append ("\nParameters: ", bold, juce::Colours::black);

    for (int i = 0; i < parameterNames.size(); ++i)
    {
        // The separator goes before each name but the first, so names a and b read "a, b" without
        // a trailing comma.
        if (i > 0)
            s.append (", ", bold, juce::Colours::black);

        s.append (parameterNames[i], code, juce::Colour (0xFF00008B));
    }

    return s;
}
} // namespace norvo
