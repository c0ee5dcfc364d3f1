#pragma once

namespace brindle::test
{
/** The leak checker's settings for the system's web libraries, which a test program run whole
    loads with its web view tests: their dynamic thread-local data is not walked (the checker's
    walk faults on the web engine's) and the leaks they keep for the process's life are suppressed
    by scripts/lsan-webview.supp, which names those libraries only. A constant text, as the
    sanitizer asks for it before the program's own initialisation. */
const char* leakCheckDefaults() noexcept;
} // namespace brindle::test
