/* The AU-style entry of Brindle: the C interface through which a host loads the effect from its
   shared library, creates instances, hands them audio, parameters and transport and saves and
   restores their state.

   The library exports two functions, BrindleAUFactory and BrindleAUEntry; the public zstd
   functions are found through its handle too, in the zstd library it loads. Both entry points
   reach the same operations: every operation is named by a selector and takes the instance and
   one argument record, whose type the selector names below.

       BrindleAUPlugIn* p = BrindleAUFactory(&description);     // NULL unless it names Brindle
       p->open(p, hostInstance);                                 // creates the instance
       BrindleAUMethod render = p->lookup(BrindleAUSelectorRender);
       ...
       p->close(p);                                              // disposes of it; p is gone

   or, through the component entry:

       BrindleAUEntryCall call = { BrindleAUSelectorOpen, NULL, hostInstance };
       BrindleAUEntry(&call);                                    // call.instance is set
       ...

   Threads: the library runs its own message thread while any instance is open. Every operation
   except Render, GetParameter, SetParameter and MIDIEvent runs there, and the calling thread
   waits for it; Render runs on the caller's thread, allocates nothing and must not overlap
   Initialize, Uninitialize or Close of the same instance. Audio is 32-bit float, one buffer per
   channel. All sizes are in bytes. */

#ifndef BRINDLE_AU_H
#define BRINDLE_AU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRINDLE_AU_FOURCC(a, b, c, d) \
    (((uint32_t) (a) << 24) | ((uint32_t) (b) << 16) | ((uint32_t) (c) << 8) | (uint32_t) (d))

/* The component this library makes: an effect of the maker "Brnd". */
#define BRINDLE_AU_TYPE BRINDLE_AU_FOURCC ('a', 'u', 'f', 'x')
#define BRINDLE_AU_SUBTYPE BRINDLE_AU_FOURCC ('B', 'r', 'n', 'd')
#define BRINDLE_AU_MANUFACTURER BRINDLE_AU_FOURCC ('B', 'r', 'n', 'd')

typedef int32_t BrindleAUStatus;

enum
{
    BrindleAUNoError = 0,
    BrindleAUErrorInvalidSelector = -1,      /* no such operation */
    BrindleAUErrorInvalidArgument = -2,      /* a missing record or buffer */
    BrindleAUErrorInvalidProperty = -3,      /* no such property */
    BrindleAUErrorInvalidScope = -4,         /* the property has no such scope */
    BrindleAUErrorInvalidElement = -5,       /* no such bus or parameter element */
    BrindleAUErrorInvalidParameter = -6,     /* no such parameter */
    BrindleAUErrorInvalidPropertyValue = -7, /* wrong size, a value out of range, a refused state */
    BrindleAUErrorPropertyNotWritable = -8,
    BrindleAUErrorPropertyNotInUse = -9,      /* the instance does not take this: MIDI */
    BrindleAUErrorFormatNotSupported = -10,   /* a channel layout the effect cannot run */
    BrindleAUErrorUninitialized = -11,        /* Render before Initialize */
    BrindleAUErrorInitialized = -12,          /* a format change while initialised */
    BrindleAUErrorTooManyFrames = -13,        /* more frames than MaximumFramesPerSlice */
    BrindleAUErrorFailedInitialization = -14, /* the instance could not be created */
    BrindleAUErrorInternal = -15              /* the instance failed inside the operation */
};

/* Scopes of properties and parameters. */
enum
{
    BrindleAUScopeGlobal = 0,
    BrindleAUScopeInput = 1,
    BrindleAUScopeOutput = 2
};

/* Selectors and their argument records. */
enum
{
    BrindleAUSelectorOpen = 0,                   /* the host's instance handle (may be NULL) */
    BrindleAUSelectorClose = 1,                  /* NULL */
    BrindleAUSelectorInitialize = 2,             /* NULL: prepares for the formats and frame limit */
    BrindleAUSelectorUninitialize = 3,           /* NULL */
    BrindleAUSelectorReset = 4,                  /* NULL: prepares again, clearing what the audio holds */
    BrindleAUSelectorGetPropertyInfo = 5,        /* BrindleAUPropertyCall: size and writable */
    BrindleAUSelectorGetProperty = 6,            /* BrindleAUPropertyCall: data, size in and out */
    BrindleAUSelectorSetProperty = 7,            /* BrindleAUPropertyCall: data, size */
    BrindleAUSelectorGetParameter = 8,           /* BrindleAUParameterCall: value out */
    BrindleAUSelectorSetParameter = 9,           /* BrindleAUParameterCall: value in */
    BrindleAUSelectorRender = 10,                /* BrindleAURenderCall */
    BrindleAUSelectorMIDIEvent = 11,             /* BrindleAUMIDICall: always BrindleAUErrorPropertyNotInUse */
    BrindleAUSelectorAddPropertyListener = 12,   /* BrindleAUPropertyListenerCall */
    BrindleAUSelectorRemovePropertyListener = 13 /* BrindleAUPropertyListenerCall */
};

/* Properties. Element 0 unless said otherwise.
   - StreamFormat (input and output scope): BrindleAUStreamFormat; writable while uninitialised.
     Both buses have 1 or 2 channels, the same on both, and a rate from 8,000 to 768,000 Hz
     (another rate is refused with BrindleAUErrorInvalidPropertyValue); 44,100 Hz stereo by default.
   - ElementCount (input and output scope): uint32_t, 1; read-only.
   - ElementName (input and output scope): char[64], "Input" and "Output"; read-only.
   - MaximumFramesPerSlice (global): uint32_t, 1,024 by default; writable while uninitialised.
   - Latency (global): double, seconds at the output's sample rate; read-only.
   - TailTime (global): double, seconds; read-only.
   - BypassEffect (global): uint32_t, non-zero while the host bypasses the effect: the audio then
     passes delayed by the latency.
   - ParameterList (global): uint32_t[], the ids of the host parameters; read-only.
   - ParameterInfo (global, element = a parameter id): BrindleAUParameterInfo; read-only.
   - State (global): the state dictionary, below.
   - HostCallbacks (global): BrindleAUHostCallbacks; writable while uninitialised. The transport
     comes from it.
   - MIDIInput (global): not in use; every call answers BrindleAUErrorPropertyNotInUse.
   - ParameterValueForText (global, element = a parameter id): BrindleAUParameterText; GetProperty
     reads its text and writes the normalised value that the text names, the value to hand to
     SetParameter. A text that names no value answers the parameter's current value.
   - ParameterTextForValue (global, element = a parameter id): BrindleAUParameterText; GetProperty
     reads its normalised value and writes the text the parameter shows for it. */
enum
{
    BrindleAUPropertyStreamFormat = 1,
    BrindleAUPropertyElementCount = 2,
    BrindleAUPropertyElementName = 3,
    BrindleAUPropertyMaximumFramesPerSlice = 4,
    BrindleAUPropertyLatency = 5,
    BrindleAUPropertyTailTime = 6,
    BrindleAUPropertyBypassEffect = 7,
    BrindleAUPropertyParameterList = 8,
    BrindleAUPropertyParameterInfo = 9,
    BrindleAUPropertyState = 10,
    BrindleAUPropertyHostCallbacks = 11,
    BrindleAUPropertyMIDIInput = 12,
    BrindleAUPropertyParameterValueForText = 13,
    BrindleAUPropertyParameterTextForValue = 14
};

/* The state dictionary: entries one after the other, each a key and a value:
       uint32_t key size, the key's UTF-8 bytes, uint32_t value size, the value's bytes
   with sizes little-endian. GetProperty writes the keys "type", "subtype" and "manufacturer"
   (uint32_t each, little-endian), "name" (UTF-8) and "jucePluginState" (the instance's state).
   SetProperty refuses, with BrindleAUErrorInvalidPropertyValue and without changing anything, a
   dictionary that is malformed, names another component, has no "jucePluginState" or whose
   state the instance refuses; keys it does not know are skipped. */
#define BRINDLE_AU_STATE_KEY "jucePluginState"

typedef struct BrindleAUDescription
{
    uint32_t type;         /* BRINDLE_AU_TYPE */
    uint32_t subtype;      /* BRINDLE_AU_SUBTYPE */
    uint32_t manufacturer; /* BRINDLE_AU_MANUFACTURER */
    uint32_t flags;
    uint32_t flagsMask;
} BrindleAUDescription;

typedef struct BrindleAUStreamFormat
{
    double sampleRate;
    uint32_t channels;
} BrindleAUStreamFormat;

enum
{
    BrindleAUParameterIsAutomatable = 1u << 0,
    BrindleAUParameterIsMeta = 1u << 1,
    BrindleAUParameterIsDiscrete = 1u << 2,
    /* Two steps, off and on: a switch. */
    BrindleAUParameterIsBoolean = 1u << 3
};

/* Parameter values are normalised: 0 to 1. */
typedef struct BrindleAUParameterInfo
{
    char name[64];  /* UTF-8, cut to fit, always terminated */
    char label[16]; /* the unit, UTF-8 */
    float minValue;
    float maxValue;
    float defaultValue;
    uint32_t numSteps; /* 0 for a continuous parameter */
    uint32_t flags;    /* BrindleAUParameterIs... */
} BrindleAUParameterInfo;

/* A parameter's value and its text, for ParameterValueForText and ParameterTextForValue. */
typedef struct BrindleAUParameterText
{
    float value;    /* normalised: ValueForText out, TextForValue in */
    char text[128]; /* UTF-8, terminated: ValueForText in, TextForValue out (cut to fit) */
} BrindleAUParameterText;

typedef struct BrindleAUPropertyCall
{
    uint32_t property;
    uint32_t scope;
    uint32_t element;
    void* data;        /* GetProperty: the buffer to fill; SetProperty: the value */
    uint32_t size;     /* GetProperty: the buffer's size in, the written size out */
    uint32_t writable; /* GetPropertyInfo: out */
} BrindleAUPropertyCall;

typedef struct BrindleAUParameterCall
{
    uint32_t parameter;
    uint32_t scope; /* global */
    uint32_t element;
    float value;
} BrindleAUParameterCall;

enum
{
    BrindleAUTimeStampSampleTimeValid = 1u << 0,
    BrindleAUTimeStampHostTimeValid = 1u << 1
};

typedef struct BrindleAUTimeStamp
{
    double sampleTime; /* the block's first sample on the host's timeline */
    uint64_t hostTime; /* nanoseconds */
    uint32_t flags;    /* BrindleAUTimeStamp...Valid */
} BrindleAUTimeStamp;

/* The input bus is rendered into the output bus. The output buffers may be the input's. */
typedef struct BrindleAURenderCall
{
    const BrindleAUTimeStamp* timeStamp; /* may be NULL */
    uint32_t frames;
    const float* const* input; /* one buffer per input channel */
    float* const* output;      /* one buffer per output channel */
} BrindleAURenderCall;

typedef struct BrindleAUMIDICall
{
    uint32_t status;
    uint32_t data1;
    uint32_t data2;
    uint32_t sampleOffset;
} BrindleAUMIDICall;

/* Called on the thread on which the property changed (the message thread for Latency and
   ParameterList). */
typedef void (*BrindleAUPropertyListener) (void* userData, void* instance, uint32_t property,
                                           uint32_t scope, uint32_t element);

typedef struct BrindleAUPropertyListenerCall
{
    uint32_t property;
    BrindleAUPropertyListener listener;
    void* userData;
} BrindleAUPropertyListenerCall;

/* What the host knows of its transport, asked for at every rendered block on the render
   thread. A function may be NULL, and answers non-zero when it could not tell; each output
   pointer may be NULL. Beats are quarter notes. */
typedef struct BrindleAUHostCallbacks
{
    void* userData;
    BrindleAUStatus (*beatAndTempo) (void* userData, double* currentBeat, double* currentTempo);
    BrindleAUStatus (*musicalTimeLocation) (void* userData, uint32_t* deltaSampleOffsetToNextBeat,
                                            float* timeSigNumerator, uint32_t* timeSigDenominator,
                                            double* currentMeasureDownBeat);
    BrindleAUStatus (*transportState) (void* userData, uint32_t* isPlaying, uint32_t* transportStateChanged,
                                       double* currentSampleInTimeLine, uint32_t* isCycling,
                                       double* cycleStartBeat, double* cycleEndBeat);
} BrindleAUHostCallbacks;

/* Every operation has this form, cast from what lookup answers. */
typedef BrindleAUStatus (*BrindleAUOperation) (void* instance, void* arguments);
typedef void (*BrindleAUMethod) (void);

typedef struct BrindleAUPlugIn BrindleAUPlugIn;

/** One plug-in as the host holds it: the factory makes it unopened, open creates the instance,
   close disposes of both, and lookup finds its operations. */
struct BrindleAUPlugIn
{
    /* Creates the instance. The host's handle is kept for the listeners' calls. */
    BrindleAUStatus (*open) (BrindleAUPlugIn* self, void* hostInstance);
    /* Disposes of the instance and of self. */
    BrindleAUStatus (*close) (BrindleAUPlugIn* self);
    /* The operation of a selector as a BrindleAUOperation taking self, or NULL. */
    BrindleAUMethod (*lookup) (int32_t selector);
    void* reserved;
};

/* A new, unopened plug-in, or NULL when the description names another component. */
BrindleAUPlugIn* BrindleAUFactory (const BrindleAUDescription* description);

/* The component entry: runs one operation. Open takes the host's handle as its arguments and
   sets instance; every other selector runs on instance. */
typedef struct BrindleAUEntryCall
{
    int32_t selector;
    BrindleAUPlugIn* instance;
    void* arguments;
} BrindleAUEntryCall;

BrindleAUStatus BrindleAUEntry (BrindleAUEntryCall* call);

#ifdef __cplusplus
}
#endif

#endif
