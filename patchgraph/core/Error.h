#pragma once

namespace patchgraph
{
/** What a node throws when it cannot run as configured. The network records it for the node and
    passes the audio through until the entry is removed. */
struct Error
{
    enum ErrorCode
    {
        OK = 0,
        NoMatchingParent,
        RootIdMismatch,
        ChannelMismatch,
        BlockSizeMismatch,
        IllegalFrameCall,
        IllegalBlockSize,
        SampleRateMismatch,
        InitialisationError,
        TooManyChildNodes,
        TooManyModulationSources,
        CompileFail,
        NodeDebuggerEnabled,
        BufferUsedMultipleTimes,
        ReplaceWithOtherNode,
        IllegalPolyphony,
        IllegalMonophony,
        IllegalBypassConnection,
        IllegalCompilation,
        FaustDisabled,
        FaustChannelMismatch,
        FaustVersionMismatch,
        CloneMismatch,
        UnnamedValueReport,
        UnscaledModRangeMismatch,
        UncompiledThirdPartyNode,
        NoGlobalRoutingManager,
        AnyError
    };

    [[noreturn]] static void raise (int code, int actual = 0, int expected = 0) { throw Error { code, actual, expected }; }

    bool operator== (const Error& other) const noexcept
    {
        return error == other.error && actual == other.actual && expected == other.expected;
    }

    int error = OK;
    int actual = 0;
    int expected = 0;
};
} // namespace patchgraph
