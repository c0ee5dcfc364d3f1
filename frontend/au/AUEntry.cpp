#include "frontend/InstanceCreation.h"
#include "frontend/au/AUInstance.h"

#include <mutex>
#include <utility>

#define BRINDLE_AU_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace norvo
{
namespace
{
// The library's own message thread, running while any instance is open. Hosts on this platform
// do not run our message loop, and the instance's timers and deferred jobs need one.
class LibraryMessageThread : private juce::Thread
{
public:
    LibraryMessageThread() : juce::Thread ("Brindle AU Message Thread") {}

    static void acquire()
    {
        const std::lock_guard<std::mutex> lock (getMutex());

        if (getUsers()++ == 0)
        {
            getThread() = std::make_unique<LibraryMessageThread>();
            getThread()->startAndWait();
        }
    }

    static void release()
    {
        const std::lock_guard<std::mutex> lock (getMutex());

        if (--getUsers() == 0)
        {
            getThread()->stop();
            getThread().reset();
        }
    }

private:
    void startAndWait()
    {
        startThread();
        ready.wait (-1);
    }

    // The loop is stopped from its own thread, and the message manager goes only once this
    // thread is done posting: stopping it from here would write into it after the message thread
    // may already have deleted it.
    void stop()
    {
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        posted.signal();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();
        juce::MessageManager::getInstance()->runDispatchLoop();
        posted.wait (-1);
        juce::shutdownJuce_GUI();
    }

    static std::mutex& getMutex()
    {
        static std::mutex m;
        return m;
    }

    static int& getUsers()
    {
        static int users = 0;
        return users;
    }

    static std::unique_ptr<LibraryMessageThread>& getThread()
    {
        static std::unique_ptr<LibraryMessageThread> thread;
        return thread;
    }

    juce::WaitableEvent ready, posted;
};

// Runs the call on the message thread and waits for it. No exception crosses the C interface.
template <typename Call>
BrindleAUStatus onMessageThread (Call&& call)
{
    BrindleAUStatus status = BrindleAUErrorInvalidArgument;

    FrontendProcessor::callOnMessageThread ([&] {
        try
        {
            status = call();
        }
        catch (...)
        {
            status = BrindleAUErrorInternal;
        }
    });

    return status;
}

struct PlugIn : public BrindleAUPlugIn
{
    std::unique_ptr<AUInstance> instance;
};

PlugIn* toPlugIn (void* self)
{
    return static_cast<PlugIn*> (static_cast<BrindleAUPlugIn*> (self));
}

std::unique_ptr<AUInstance> createAUInstance (void* hostInstance)
{
    // The processor learns which wrapper made it while it is built.
    auto& wrapperType = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    const auto previous = std::exchange (wrapperType, juce::AudioProcessor::wrapperType_AudioUnit);
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);
    wrapperType = previous;

    auto& p = *processor;
    return std::make_unique<AUInstance> (
        std::move (processor), [&p] (const void* data, int size) { return p.restoreState (data, size); }, hostInstance);
}

BrindleAUStatus openPlugIn (BrindleAUPlugIn* self, void* hostInstance)
{
    auto* p = toPlugIn (self);

    if (p == nullptr || p->instance != nullptr)
        return BrindleAUErrorInvalidArgument;

    LibraryMessageThread::acquire();

    const auto status = onMessageThread ([&] {
        try
        {
            p->instance = createAUInstance (hostInstance);
            return BrindleAUNoError;
        }
        catch (...)
        {
            return BrindleAUErrorFailedInitialization;
        }
    });

    if (status != BrindleAUNoError)
        LibraryMessageThread::release();

    return status;
}

BrindleAUStatus closePlugIn (BrindleAUPlugIn* self)
{
    auto* p = toPlugIn (self);

    if (p == nullptr)
        return BrindleAUErrorInvalidArgument;

    if (p->instance != nullptr)
    {
        onMessageThread ([&] {
            p->instance.reset();
            return BrindleAUNoError;
        });

        LibraryMessageThread::release();
    }

    delete p;
    return BrindleAUNoError;
}

// The operations behind the selectors: each checks its instance and record first. Those that
// change the instance run on the message thread; render and the parameter calls run where
// they are called.
template <typename Record, typename Function>
BrindleAUStatus withRecord (void* self, void* arguments, Function&& f)
{
    auto* p = toPlugIn (self);

    if (p == nullptr || p->instance == nullptr || arguments == nullptr)
        return BrindleAUErrorInvalidArgument;

    return f (*p->instance, *static_cast<Record*> (arguments));
}

// An operation with a record, run where it is called.
template <typename Record, auto member>
BrindleAUStatus directOp (void* self, void* arguments)
{
    return withRecord<Record> (self, arguments, [] (AUInstance& i, Record& r) { return (i.*member) (r); });
}

// An operation with a record, run on the message thread.
template <typename Record, auto member>
BrindleAUStatus messageThreadOp (void* self, void* arguments)
{
    return withRecord<Record> (self, arguments, [] (AUInstance& i, Record& r) {
        return onMessageThread ([&] { return (i.*member) (r); });
    });
}

// An operation without arguments, run on the message thread.
template <auto member>
BrindleAUStatus plainOp (void* self, void*)
{
    auto* p = toPlugIn (self);

    if (p == nullptr || p->instance == nullptr)
        return BrindleAUErrorInvalidArgument;

    return onMessageThread ([&] { return ((*p->instance).*member)(); });
}

// The instance takes no MIDI from the host.
BrindleAUStatus midiEventOp (void* self, void*)
{
    auto* p = toPlugIn (self);
    return p != nullptr && p->instance != nullptr ? BrindleAUErrorPropertyNotInUse : BrindleAUErrorInvalidArgument;
}

BrindleAUOperation findOperation (int32_t selector)
{
    switch (selector)
    {
        case BrindleAUSelectorInitialize: return plainOp<&AUInstance::initialize>;
        case BrindleAUSelectorUninitialize: return plainOp<&AUInstance::uninitialize>;
        case BrindleAUSelectorReset: return plainOp<&AUInstance::reset>;
        case BrindleAUSelectorGetPropertyInfo: return messageThreadOp<BrindleAUPropertyCall, &AUInstance::getPropertyInfo>;
        case BrindleAUSelectorGetProperty: return messageThreadOp<BrindleAUPropertyCall, &AUInstance::getProperty>;
        case BrindleAUSelectorSetProperty: return messageThreadOp<BrindleAUPropertyCall, &AUInstance::setProperty>;
        case BrindleAUSelectorAddPropertyListener:
            return messageThreadOp<BrindleAUPropertyListenerCall, &AUInstance::addPropertyListener>;
        case BrindleAUSelectorRemovePropertyListener:
            return messageThreadOp<BrindleAUPropertyListenerCall, &AUInstance::removePropertyListener>;
        case BrindleAUSelectorGetParameter: return directOp<BrindleAUParameterCall, &AUInstance::getParameter>;
        case BrindleAUSelectorSetParameter: return directOp<BrindleAUParameterCall, &AUInstance::setParameter>;
        case BrindleAUSelectorRender: return directOp<BrindleAURenderCall, &AUInstance::render>;
        case BrindleAUSelectorMIDIEvent: return midiEventOp;
        default: return nullptr;
    }
}

BrindleAUMethod lookup (int32_t selector)
{
    return reinterpret_cast<BrindleAUMethod> (findOperation (selector));
}

PlugIn* createPlugIn()
{
    auto* p = new PlugIn();
    p->open = openPlugIn;
    p->close = closePlugIn;
    p->lookup = lookup;
    p->reserved = nullptr;
    return p;
}
} // namespace
} // namespace norvo

BRINDLE_AU_EXPORT BrindleAUPlugIn* BrindleAUFactory (const BrindleAUDescription* d)
{
    if (d == nullptr || d->type != BRINDLE_AU_TYPE || d->subtype != BRINDLE_AU_SUBTYPE
        || d->manufacturer != BRINDLE_AU_MANUFACTURER)
        return nullptr;

    return norvo::createPlugIn();
}

BRINDLE_AU_EXPORT BrindleAUStatus BrindleAUEntry (BrindleAUEntryCall* call)
{
    if (call == nullptr)
        return BrindleAUErrorInvalidArgument;

    switch (call->selector)
    {
        case BrindleAUSelectorOpen:
        {
            auto* p = norvo::createPlugIn();
            const auto status = norvo::openPlugIn (p, call->arguments);

            if (status != BrindleAUNoError)
            {
                norvo::closePlugIn (p);
                p = nullptr;
            }

            call->instance = p;
            return status;
        }
        case BrindleAUSelectorClose:
        {
            const auto status = norvo::closePlugIn (call->instance);
            call->instance = nullptr;
            return status;
        }
        default:
            if (auto op = norvo::findOperation (call->selector))
                return op (call->instance, call->arguments);

            return BrindleAUErrorInvalidSelector;
    }
}
