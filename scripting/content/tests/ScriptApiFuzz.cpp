/*
 * Explores a script engine's API, writes scripts that call it with hostile arguments, and runs
 * each script as a compiled onInit. discover() yields a pool of types together with the statements
 * that produce an object of each; toVar() and poolFromVar() carry it through JSON to another
 * process. CallMaker turns pool and seed into a repeatable sequence, which runBatch() logs and
 * passes to runOne(). readBatchLog() reads that log back line by line, so a script has to stay on
 * one line, and a CALL without its DONE marks the call the process did not survive. Compilations
 * report back through the message loop, which has to be free to run.
 */
#include "scripting/content/tests/ScriptApiFuzz.h"

#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/RootObject_Namespaces.h"
#include "scripting/content/ScriptingApiContent.h"
#include "tests/support/MessageLoop.h"

#include <cxxabi.h>
#include <memory>
#include <set>

namespace norvo::test::apifuzz
{
namespace
{
using RO = NorvoJavascriptEngine::RootObject;

// Deep enough that objects handed out by objects handed out by a namespace are reached.
constexpr int maxRecipeDepth = 3;

// An object's own name wins; otherwise the C++ class name serves, cut to what follows its last
// "::", so "a::b::Thing" becomes "Thing". The result is a type's identity for the walk's duplicate
// check, the deny list and the log.
juce::String typeNameOf (juce::ReferenceCountedObject& o)
{
    if (auto* d = dynamic_cast<DebugableObjectBase*> (&o))
        if (const auto name = d->getObjectName().toString(); name.isNotEmpty())
            return name;

    int status = 0;
    // __cxa_demangle hands over a malloc'ed buffer, hence std::free as the deleter. On failure it
    // returns null with a non-zero status, and the raw name is used.
    const std::unique_ptr<char, void (*) (void*)> demangled (abi::__cxa_demangle (typeid (o).name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? juce::String (demangled.get()).fromLastOccurrenceOf ("::", false, false) : juce::String (typeid (o).name());
}

// The functions of an API class come from its slot tables, a native object's from its methods.
bool describe (const juce::var& value, ObjectType& type)
{
    // Numbers, texts and undefined carry no object, so they are no receivers. Pass a fresh
    // ObjectType: methods and constants are appended to what is there, and the name may be set
    // even when the answer is false.
    auto* o = value.getObject();

    if (o == nullptr)
        return false;

    type.name = typeNameOf (*o);
    // An object can be an API class and a DynamicObject at once. The slot tables are read first,
    // so a function found in both places is listed once and keeps its real argument count instead
    // of -1.
    std::set<juce::String> seen;

    if (auto* api = dynamic_cast<ApiClass*> (o))
    {
        juce::Array<juce::Identifier> names, constants;
        api->getAllFunctionNames (names);

        for (const auto& name : names)
            if (int index = 0, count = 0; api->findFunction (name, index, count) && seen.insert (name.toString()).second)
                type.methods.push_back ({ name.toString(), count });

        api->getAllConstants (constants);

        for (const auto& c : constants)
            type.constants.add (c.toString());
    }

    if (auto* d = dynamic_cast<juce::DynamicObject*> (o))
        for (const auto& property : d->getProperties())
            if (property.value.isMethod() && seen.insert (property.name.toString()).second)
                type.methods.push_back ({ property.name.toString(), -1 });

    return ! type.methods.empty();
}

// A case-sensitive prefix test: "getSample" and "toString" pass, "setValue" does not. A name let
// through needlessly only costs some attempts, because describe() still decides whether an object
// came back.
bool isFactoryName (const juce::String& name)
{
    for (const auto* prefix : { "create", "get", "add", "make", "from", "clone", "load", "to", "attach" })
        if (name.startsWith (prefix))
            return true;

    return false;
}

// Functions at the engine's root have no receiver variable and are written bare. With the variable
// "t41", the method "setValue" and the arguments 0 and -1, the text is "t41.setValue(0, -1)".
juce::String callText (const ObjectType& receiver, const juce::String& method, const juce::StringArray& arguments)
{
    const auto call = method + "(" + arguments.joinIntoString (", ") + ")";
    return receiver.variable.isEmpty() ? call : receiver.variable + "." + call;
}

// Plausible arguments for a getting or creating call: names, indexes, the modules of the
// instance, a description object and a function, as a script would pass them.
std::vector<juce::StringArray> plausibleArguments (int numArguments, const juce::String& name, const juce::StringArray& moduleIds)
{
    // Order matters, since discover() stops at the first set that yields an object. Each set has
    // one value for the first parameter and one for the rest: three parameters and the name Fz41
    // give ("Fz41", 0, 0), then (0, 0, 0).
    std::vector<juce::StringArray> sets;
    auto fill = [&] (const juce::String& first, const juce::String& rest) {
        juce::StringArray a;

        for (int i = 0; i < numArguments; ++i)
            a.add (i == 0 ? first : rest);

        sets.push_back (a);
    };

    const auto quoted = "\"" + name + "\"";
    fill (quoted, "0");
    fill ("0", "0");

    // Without parameters all sets would be the same empty list, so one is enough.
    if (numArguments == 0)
        return { sets.front() };

    for (const auto& id : moduleIds)
        fill ("\"" + id + "\"", "0");

    fill ("{\"id\": " + quoted + ", \"args\": [\"a\", \"b\"]}", "0");
    fill ("function(a, b) { return 0; }", "0");
    fill (quoted, quoted);
    fill ("1", "1");
    return sets;
}

// Builds the onInit text and waits for the compilation's report; false when none came.
bool compileBounded (JavascriptMidiProcessor& p, const juce::String& script, JavascriptProcessor::SnippetResult& result)
{
    p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (script);
    // Both are shared and captured by value because the report may still arrive after the wait has
    // given up and this function has returned; a captured local would be gone by then. On that
    // path result stays untouched.
    auto done = std::make_shared<bool> (false);
    auto shared = std::make_shared<JavascriptProcessor::SnippetResult>();

    p.compileScript ([done, shared] (const JavascriptProcessor::SnippetResult& r) {
        *shared = r;
        *done = true;
    });

    if (! brindle::test::runMessageLoopUntil ([done] { return *done; }, 20000))
        return false;

    result = *shared;
    return true;
}

// The value a fresh object of the type has in a compiled onInit of its recipe.
bool recipeHolds (JavascriptMidiProcessor& p, const ObjectType& type)
{
    JavascriptProcessor::SnippetResult result;

    // A report that arrives can still carry a script error, so both the wait and the result are
    // checked.
    if (! compileBounded (p, type.recipe.joinIntoString (" "), result) || result.r.failed())
        return false;

    ObjectType found;
    juce::Result r = juce::Result::ok();
    // describe() runs first, so r already holds the evaluation's outcome when it is read.
    // Comparing names rejects a recipe that now leaves an object of another type in the variable.
    return describe (p.getScriptEngine()->evaluate (type.variable, &r), found) && r.wasOk() && found.name == type.name;
}

// This spelling is shared by the deny list, the list of functions not followed and the log's
// targets. readBatchLog() takes the text before the first "." as the type.
juce::String methodKey (const juce::String& typeName, const juce::String& method)
{
    return typeName + "." + method;
}
} // namespace

const std::vector<Denied>& denyList()
{
    // Entries are compared as exact text with the name describe() found and the method's name, so
    // a renamed type or method needs its entry renamed too. Both the walk and CallMaker's choice
    // of targets consult the list.
    static const std::vector<Denied> list {
        { "Engine.quit", "ends the process that runs the fuzzer" },
        { "Engine.openWebsite", "starts the desktop's browser" },
        { "Engine.showMessageBox", "opens a native dialog that waits for a click" },
        { "Engine.showYesNoWindow", "opens a native dialog that waits for a click" },
        { "Engine.showErrorMessage", "opens a native dialog that waits for a click" },
        { "Engine.showMessage", "opens a native dialog that waits for a click" },
        { "FileSystem.browse", "opens the native file chooser" },
        { "FileSystem.browseForDirectory", "opens the native file chooser" },
        { "Threads.sleep", "stalls the run without finding anything" },
    };

    return list;
}

// Functions whose objects the walk does not take as receivers: calls on them would write or
// delete anywhere on the machine. The files the calls work on come from the scratch folder.
bool isNotFollowed (const juce::String& typeName, const juce::String& methodName)
{
    // Only the walk asks this. CallMaker may still call these functions, but their results do not
    // become pool entries; discover() adds the scratch file's object by a statement of its own.
    static const juce::StringArray handsOutMachineFiles { "FileSystem.getFolder", "FileSystem.fromAbsolutePath", "File.getParentDirectory" };
    return handsOutMachineFiles.contains (methodKey (typeName, methodName));
}

bool isDenied (const juce::String& typeName, const juce::String& methodName)
{
    for (const auto& d : denyList())
    {
        const juce::String target (d.target);

        if (target == methodKey (typeName, methodName) || target == "*." + methodName)
            return true;
    }

    return false;
}

// The keys and the [name, count] pairs have to match what poolFromVar() reads. A new ObjectType
// field needs adding in both, or the process that reads the pool sees its default.
juce::var toVar (const Pool& pool)
{
    juce::Array<juce::var> types;

    for (const auto& t : pool)
    {
        // The object is reference-counted and gets its owner when it is wrapped in a var at the
        // end of the round.
        auto* o = new juce::DynamicObject();
        juce::Array<juce::var> methods, recipe, constants;

        for (const auto& m : t.methods)
            methods.add (juce::Array<juce::var> { m.name, m.numArguments });

        for (const auto& s : t.recipe)
            recipe.add (s);

        for (const auto& c : t.constants)
            constants.add (c);

        o->setProperty ("name", t.name);
        o->setProperty ("variable", t.variable);
        o->setProperty ("namespace", t.isNamespace);
        o->setProperty ("methods", methods);
        o->setProperty ("recipe", recipe);
        o->setProperty ("constants", constants);
        types.add (juce::var (o));
    }

    return types;
}

// Anything but an array gives an empty pool, and a missing list stays empty. The order of types
// and methods is kept, which CallMaker relies on: it picks by position, so another order would
// give other calls for the same seed.
Pool poolFromVar (const juce::var& value)
{
    Pool pool;

    if (auto* types = value.getArray())
    {
        for (const auto& v : *types)
        {
            ObjectType t;
            t.name = v["name"].toString();
            t.variable = v["variable"].toString();
            t.isNamespace = (bool) v["namespace"];

            if (auto* methods = v["methods"].getArray())
                for (const auto& m : *methods)
                    t.methods.push_back ({ m[0].toString(), (int) m[1] });

            if (auto* recipe = v["recipe"].getArray())
                for (const auto& s : *recipe)
                    t.recipe.add (s.toString());

            if (auto* constants = v["constants"].getArray())
                for (const auto& c : *constants)
                    t.constants.add (c.toString());

            pool.push_back (t);
        }
    }

    return pool;
}

Pool discover (JavascriptMidiProcessor& p, const juce::StringArray& moduleIds, const juce::File& scratchFile)
{
    Pool pool;
    JavascriptProcessor::SnippetResult result;

    // An empty script is enough to have an engine with its API registered. If no report comes, the
    // caller gets an empty pool.
    if (! compileBounded (p, {}, result))
        return pool;

    // These pointers are used while the walk only executes and evaluates on this engine. The next
    // compilations come in the confirmation at the end, which works on the pool's texts alone.
    auto* engine = p.getScriptEngine();
    auto* root = engine->getRootObject();
    auto& content = *dynamic_cast<ScriptingApi::Content*> (p.getScriptingContent());

    for (auto* api : root->getSpecialData().apiClasses)
    {
        ObjectType t;

        if (describe (juce::var (api), t))
        {
            t.variable = t.name;
            pool.push_back (t);
        }
    }

    // Functions lying directly at the root are collected under one entry with an empty variable.
    // The walk passes over it as a receiver, but CallMaker draws its functions like the others.
    ObjectType rootFunctions;
    rootFunctions.name = "(root)";

    for (const auto& property : root->getProperties())
    {
        if (property.value.isMethod())
        {
            rootFunctions.methods.push_back ({ property.name.toString(), -1 });
            continue;
        }

        ObjectType t;

        if (! describe (property.value, t))
            continue;

        // The built-in classes lend their methods to values of their kind.
        const std::pair<const juce::Identifier*, const char*> builtIns[] = {
            { &RO::arrayClassId, "[3, 1, 2]" }, { &RO::stringClassId, "\"fuzz text\"" }, { &RO::objectClassId, "{\"a\": 1, \"b\": [1, 2]}" }
        };

        // Replaces the class name from describe() with the property's name, which is what a script
        // writes to reach the object.
        t.name = property.name.toString();
        t.variable = property.name.toString();

        for (const auto& [id, literal] : builtIns)
        {
            if (property.name == *id)
            {
                // These methods need a value to work on, so a literal is stored in a variable and
                // becomes the receiver. The "v" at its start keeps it apart from the walk's "t"
                // variables, and no longer being a namespace lets it be passed as another call's
                // argument.
                t.variable = "vSelf" + t.name;
                t.recipe.add ("var " + t.variable + " = " + literal + ";");
                t.isNamespace = false;
            }
        }

        pool.push_back (t);
    }

    if (! rootFunctions.methods.empty())
        pool.push_back (rootFunctions);

    // One entry per type name: the first recipe found for a type is the one kept. Names from the
    // root are in the set from the start, so an object whose type shares a namespace's name adds
    // nothing.
    std::set<juce::String> known;

    for (const auto& t : pool)
        known.insert (t.name);

    // The file objects the walk follows all lie in the scratch folder.
    {
        const auto variable = "t" + juce::String ((int) pool.size());
        const auto statement = "var " + variable + " = FileSystem.fromAbsolutePath(\"" + scratchFile.getFullPathName() + "\");";
        juce::Result r = juce::Result::ok();
        ObjectType t;

        // The insertion comes last in the condition, so a failed statement or an undescribable
        // value does not mark the name as known and block a later find.
        if (engine->execute (statement).wasOk() && describe (engine->evaluate (variable, &r), t) && known.insert (t.name).second)
        {
            t.isNamespace = false;
            t.variable = variable;
            t.recipe.add (statement);
            pool.push_back (t);
        }
    }

    // Names not yet entered read as 0, so root entries and the scratch file are at depth 0 and a
    // find is one deeper than its receiver. With the limit of 3, types at depths 0 to 2 are
    // searched; those at depth 3 are pooled but not searched.
    std::map<juce::String, int> depth;

    // The pool grows inside the loop and its size is read again each round. New types are
    // appended, so all of one depth are searched before the next.
    for (size_t index = 0; index < pool.size(); ++index)
    {
        if (depth[pool[index].name] >= maxRecipeDepth)
            continue;

        // A copy, because push_back below may move the pool's elements and would leave a reference
        // dangling.
        const auto receiver = pool[index];

        // The receiver's statements run once; every attempt then calls on what they left, as in
        // an onInit.
        p.setInsideOnInit (true);
        // The statements here are executed outside a compilation, so both onInit states are set by
        // hand and cleared after the receiver's last method. The depth check sits above them, so
        // skipping a receiver leaves neither set.
        content.allowComponentCreation = true;
        engine->execute (receiver.recipe.joinIntoString (" "));

        for (const auto& m : receiver.methods)
        {
            if (! isFactoryName (m.name) || isDenied (receiver.name, m.name) || isNotFollowed (receiver.name, m.name) || receiver.variable.isEmpty())
                continue;

            const auto variable = "t" + juce::String ((int) pool.size());
            // A table's count is taken as it is. For a native method the count is unknown, and 0
            // to 3 arguments are tried in turn until an object comes back.
            const auto counts = m.numArguments >= 0 ? std::vector<int> { m.numArguments } : std::vector<int> { 0, 1, 2, 3 };
            bool found = false;

            for (auto n : counts)
            {
                for (const auto& arguments : plausibleArguments (n, "Fz" + juce::String ((int) pool.size()), moduleIds))
                {
                    const auto statement = "var " + variable + " = " + callText (receiver, m.name, arguments) + ";";
                    juce::Result r = juce::Result::ok();

                    if (engine->execute (statement).failed())
                        continue;

                    ObjectType t;

                    // A call may succeed and still return a number or nothing; then the next
                    // arguments are tried.
                    if (! describe (engine->evaluate (variable, &r), t) || ! r.wasOk())
                        continue;

                    // Set before the duplicate check on purpose: once a function has returned any
                    // describable object it is settled, even if the type is known, and no further
                    // arguments or counts are tried.
                    found = true;

                    if (! known.insert (t.name).second)
                        break;

                    t.isNamespace = false;
                    t.variable = variable;
                    // The receiver's statements plus this one make a complete chain that starts
                    // from an empty script. If t45 came from a namespace and t52 from t45, the
                    // recipe of t52 creates t45 first.
                    t.recipe = receiver.recipe;
                    t.recipe.add (statement);
                    depth[t.name] = depth[receiver.name] + 1;
                    pool.push_back (t);
                    break;
                }

                if (found)
                    break;
            }
        }

        p.setInsideOnInit (false);
        content.allowComponentCreation = false;
    }

    // Only recipes the walk found that hold in a compiled onInit of their own go to the calls.
    Pool confirmed;

    // Variables the walk made start with "t", so their recipes are compiled afresh; during the
    // walk they ran in an engine that earlier attempts had already changed. Entries whose variable
    // starts otherwise pass without a compilation.
    for (const auto& t : pool)
        if (! t.variable.startsWith ("t") || recipeHolds (p, t))
            confirmed.push_back (t);

    // A recipe names its variables after pool positions; they stay unique as they are.
    return confirmed;
}

juce::File malformedTextFile (const juce::File& folder)
{
    const auto file = folder.getChildFile ("malformed-text.txt");
    const unsigned char bytes[] = { 'a', 0xc3, 0x28, 0xff, 0xfe, 0xe2, 0x82, 'b', 0xf0, 0x90, 0x80 };
    // Written as raw data, since writing it as text would encode it and change the bytes.
    file.replaceWithData (bytes, sizeof (bytes));
    return file;
}

//==============================================================================
CallMaker::CallMaker (const Pool& p, juce::int64 seed, const juce::File& malformedText, const juce::String& idOfInterface)
    : pool (p), random (seed), malformedPath (malformedText.getFullPathName()), interfaceId (idOfInterface)
{
    // The list is flat, so each function is equally likely and a type with 60 functions is called
    // about 60 times as often as a type with one. It holds positions in the pool, which is kept by
    // reference and has to outlive the maker.
    for (size_t t = 0; t < pool.size(); ++t)
        for (size_t m = 0; m < pool[t].methods.size(); ++m)
            if (! isDenied (pool[t].name, pool[t].methods[m].name))
                targets.emplace_back ((int) t, (int) m);
}

// Draws one argument and returns it as script text. Set-up statements go to the lists, which
// next() places ahead of the call; duplicates are dropped, so two arguments that draw the same
// case share one variable or function.
juce::String CallMaker::argument (const ObjectType& receiver, juce::StringArray& prelude, juce::StringArray& functions, juce::StringArray& recipes,
                                  bool& again)
{
    static const char* const signature = "function(a, b, c, d, e) { ";

    auto needs = [&] (const juce::String& statement) { prelude.addIfNotAlreadyThere (statement); };
    auto function = [&] (const juce::String& name, const juce::String& body) {
        // Dropping duplicates compares whole texts. The receiver is the same for all arguments of
        // a call, so one function name does not end up with two bodies.
        functions.addIfNotAlreadyThere ("var " + name + " = " + signature + body + " return 0; };");
        return name;
    };
    auto hasClear = std::any_of (receiver.methods.begin(), receiver.methods.end(), [] (const Method& m) { return m.name == "clear" && m.numArguments <= 0; });

    // nextInt(33) gives 0 to 32, and 32 falls to the default. A new case needs a higher bound,
    // which also changes the calls that existing seeds produce.
    switch (random.nextInt (33))
    {
        // This and the next two make NaN and both infinities by arithmetic: 10 to the power of 400
        // is beyond a double's range.
        case 0: return "Math.sqrt(-1)";
        case 1: return "Math.pow(10, 400)";
        case 2: return "-Math.pow(10, 400)";
        case 3: return "-1";
        case 4: return "0";
        // One more than a signed 32-bit integer holds.
        case 5: return "2147483648";
        case 6: return "9007199254740992";
        case 7: return "1e308";
        case 8: return "\"\"";
        case 9:
            // Doubling ten characters 14 times gives 163840, which is cut to 100000, so the long
            // text costs only 14 rounds of script.
            needs ("var vLong = \"xxxxxxxxxx\"; for (var iLong = 0; iLong < 14; iLong++) vLong += vLong; vLong = vLong.substring(0, 100000);");
            return "vLong";
        case 10:
            needs ("var vMalformed = FileSystem.fromAbsolutePath(\"" + malformedPath + "\").loadAsString();");
            return "vMalformed";
        case 11:
            needs ("var vBig = []; for (var iBig = 0; iBig < 100000; iBig++) vBig.push(iBig);");
            return "vBig";
        case 12:
            // The object contains itself both as a property and as an element of an array, so code
            // that descends through either meets the cycle.
            needs ("var vCycle = {}; vCycle.self = vCycle; vCycle.list = [vCycle];");
            return "vCycle";
        case 13: return "undefined";
        case 14:
        {
            // An object of another type, where the function expects its own.
            const auto& other = pool[(size_t) random.nextInt ((int) pool.size())];

            if (other.isNamespace || other.variable == receiver.variable)
                return "vArr";

            // Two recipes may begin with the same statements. Running a shared one again would
            // replace an object the receiver's recipe has already built on, so only the missing
            // statements are appended, in their order.
            for (const auto& s : other.recipe)
                recipes.addIfNotAlreadyThere (s);

            return other.variable;
        }
        case 15: needs ("var vArr = [3, 1, 2];"); return "vArr";
        case 16:
            if (! receiver.constants.isEmpty() && receiver.variable.isNotEmpty())
                return receiver.variable + "." + receiver.constants[random.nextInt (receiver.constants.size())];

            return "\"Fuzz\"";
        case 17:
            // Shrinks what the call works on while it runs.
            needs ("var vArr = [3, 1, 2];");
            // vArr is also what the plain array case passes, so the callback can empty an array
            // that is another argument of the same call.
            return function ("fClear", "vArr.clear();" + juce::String (hasClear && receiver.variable.isNotEmpty() ? " " + receiver.variable + ".clear();" : ""));
        case 18:
            if (receiver.isNamespace)
                return function ("fPlain", "");

            // Takes away the script's own reference to the receiver while its method is still
            // running. A namespace is not held by such a variable, hence the plain function above.
            return function ("fDrop", receiver.variable + " = undefined;");
        case 19: return function ("fDeleteModules", "Synth.createBuilder().clear();");
        case 20:
            // Only noted here, because fAgain repeats the whole call and later arguments are still
            // to be drawn; next() writes it. vDepth counts for the whole script: the first two
            // runs repeat the call, later ones return at once.
            again = true;
            needs ("var vDepth = 0;");
            return "fAgain";
        case 21:
            needs ("var vNothing;");
            return function ("fThrow", "vNothing.fail();");
        case 22: return "{\"id\": \"FuzzId\", \"args\": [\"a\"]}";
        case 23:
            // Restoring the interface's own state compiles its script again, under the call.
            return function ("fRecompile", "var m = Synth.getMidiProcessor(\"" + interfaceId + "\"); m.restoreState(m.exportState());");
        // The ends of the ranges numbers from outside are cast to: a double's, a float's, an
        // int's and the last integer a double holds exactly; a negative zero and numbers as text.
        case 24: return "-1e308";
        // Beyond the largest float, about 3.4e38, yet an ordinary double.
        case 25: return random.nextBool() ? "1e39" : "-1e39";
        case 26: return "-2147483649";
        // A double cannot hold this odd number; it rounds to 9007199254740992.
        case 27: return "9007199254740993";
        case 28: return "-0.0";
        case 29: return random.nextBool() ? "\"1e308\"" : "\"-2147483649\"";
        case 30: return random.nextBool() ? "\"2147483648\"" : "\"NaN\"";
        case 31: return "-2147483648";
        default: return function ("fPlain", "");
    }
}

Call CallMaker::next()
{
    Call call;

    if (targets.empty())
        return call;

    const auto [t, m] = targets[(size_t) random.nextInt ((int) targets.size())];
    const auto& receiver = pool[(size_t) t];
    const auto& method = receiver.methods[(size_t) m];
    // The upper bound of nextInt is exclusive, so the + 1 lets the full maxArguments be drawn.
    const auto count = method.numArguments >= 0 ? method.numArguments : random.nextInt (ApiClass::maxArguments + 1);

    // The receiver's recipe goes in first; statements for objects passed as arguments follow it.
    juce::StringArray prelude, functions, recipes (receiver.recipe), arguments;
    bool again = false;

    for (int i = 0; i < count; ++i)
        arguments.add (argument (receiver, prelude, functions, recipes, again));

    const auto text = callText (receiver, method.name, arguments);

    // The function calls the same method again with the same arguments, twice deep.
    if (again)
        functions.add ("var fAgain = function(a, b, c, d, e) { if (vDepth++ < 2) " + text + "; return 0; };");

    // Set-up values, then objects, then callbacks, and the call itself last, when all it names has
    // been set up.
    juce::StringArray all (prelude);
    all.addArray (recipes);
    all.addArray (functions);
    all.add (text + ";");

    // Requests go to a closed port of this machine.
    if (all.joinIntoString (" ").contains ("Server."))
        all.insert (0, "Server.setBaseURL(\"http://127.0.0.1:9\");");

    call.script = all.joinIntoString (" ");
    call.target = methodKey (receiver.name, method.name);
    return call;
}

//==============================================================================
BatchLog readBatchLog (const juce::File& log)
{
    // A log that is missing or empty gives the defaults: nothing started, not ended.
    BatchLog b;
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());

    for (const auto& line : lines)
    {
        const auto kind = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
        // getIntValue() stops at the first non-digit, so "12 Engine.getName" gives 12.
        const auto index = rest.getIntValue();

        if (kind == "CALL")
        {
            Call c;
            // In "CALL 12 Type.method", a tab and the script, the target ends at the first tab.
            // Later tabs stay part of the script.
            c.target = rest.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
            c.script = rest.fromFirstOccurrenceOf ("\t", false, false);
            b.started[index] = c;
            b.lastStarted = index;
            ++b.callsPerType[c.target.upToFirstOccurrenceOf (".", false, false)];
        }
        else if (kind == "DONE")
        {
            ++b.callsDone;

            // After the index comes the script's error, or nothing when it ran to its end.
            if (rest.fromFirstOccurrenceOf (" ", false, false).isNotEmpty())
            {
                ++b.scriptErrors;
                ++b.errorsPerType[b.started[index].target.upToFirstOccurrenceOf (".", false, false)];
            }

            // -1 means no call is open. If the process dies inside a call, that call's index
            // remains here.
            b.lastStarted = -1;
        }
        else if (kind == "FINDING")
        {
            const auto what = rest.fromFirstOccurrenceOf (" ", false, false);
            const auto& c = b.started[index];
            b.findings.add (what + "\t" + c.target + "\t" + c.script);
        }
        else if (kind == "END")
        {
            // Tells a finished batch from one cut short; the process can still fail after this
            // line while it shuts down.
            b.ended = true;
        }
    }

    return b;
}

juce::String runOne (JavascriptMidiProcessor& p, const juce::String& script, juce::String* scriptError)
{
    JavascriptProcessor::SnippetResult result;

    if (! compileBounded (p, script, result))
        return "hang";

    // A script error is passed on but is no finding: hostile arguments are expected to be refused.
    // After a hang it is left unset.
    if (scriptError != nullptr)
        *scriptError = result.r.getErrorMessage();

    // Timers and queued calls the script started run before the next compilation ends them.
    brindle::test::runMessageLoopFor (5);

    if (p.isInsideOnInit())
        return "broken";

    juce::Result r = juce::Result::ok();
    // A small expression with a known answer shows whether the engine still works; a wrong value
    // counts as broken just like a reported failure.
    const auto v = p.getScriptEngine()->evaluate ("[3, 1, 2].length", &r);

    if (r.failed() || (int) v != 3)
        return "broken";

    return {};
}

void runBatch (JavascriptMidiProcessor& p, const Pool& pool, juce::int64 seed, int first, int count, const juce::File& log)
{
    juce::FileOutputStream out (log);
    out.setPosition (log.getSize());
    CallMaker maker (pool, seed, malformedTextFile (log.getParentDirectory()), p.getId());

    for (int i = 0; i < count; ++i)
    {
        // Calls before first are drawn but not run, which moves the random sequence on. With first
        // 57 and count 150, calls 57 to 149 run and are the same ones an uninterrupted batch would
        // make there.
        const auto call = maker.next();

        if (i < first)
            continue;

        out << "CALL " << i << " " << call.target << "\t" << call.script << "\n";
        // Has to reach the file before the script runs, or a crash would leave no trace of which
        // call caused it.
        out.flush();

        juce::String error;
        const auto finding = runOne (p, call.script, &error);

        if (finding.isNotEmpty())
        {
            out << "FINDING " << i << " " << finding << "\n";
            // std::_Exit flushes no stream, so the finding is written out first. After a hang
            // neither DONE nor END follows, and the call still reads as unfinished.
            out.flush();

            // A hung compilation still runs and a broken engine taints what follows.
            if (finding == "hang")
                std::_Exit (3);

            p.getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent ({});
        }

        // Only the first line of the error, at most 120 characters: a line break inside it would
        // be read back as another record.
        out << "DONE " << i << " " << error.upToFirstOccurrenceOf ("\n", false, false).substring (0, 120) << "\n";
        out.flush();
    }

    out << "END\n";
    out.flush();
}
} // namespace norvo::test::apifuzz
