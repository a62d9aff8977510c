// The exported functions: argument checks, then the engine.
#include "Quillor.h"
#include "engine/tarvel_engine.h"

using quillor::CTarvelEngine;

namespace {

// The cast adjusts no address, so a handle must hold exactly the CTarvelEngine pointer that
// HandleOf converted, not a pointer to its base class.
CTarvelEngine *EngineOf(QuillorHandle handle) noexcept
{
    return reinterpret_cast<CTarvelEngine *>(handle);
}

QuillorHandle HandleOf(CTarvelEngine *engine) noexcept
{
    return reinterpret_cast<QuillorHandle>(engine);
}

} // namespace

extern "C" {

QUILLOR_API QuillorHandle QUILLOR_CALL Initialize(PortTable *port) noexcept
{
    if (port == nullptr) {
        return nullptr;
    }
    // A failed allocation gives null instead of an exception, which could not leave this noexcept
    // function; HandleOf carries it on as the null handle.
    return HandleOf(new (quillor::kNoThrow) CTarvelEngine(port));
}

QUILLOR_API void QUILLOR_CALL Finalize(QuillorHandle *handle) noexcept
{
    // Testing *handle lets a second call through the same variable do nothing, but copies of the
    // handle are not cleared and must not be used afterwards.
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    // Through the virtual destructor, which also frees the engine.
    quillor::CBaseEngine *engine = EngineOf(*handle);
    delete engine;
    *handle = nullptr;
}

QUILLOR_API int32_t QUILLOR_CALL RegisterCallback(QuillorHandle engine, ProgressCallback callback,
                                                  void *userData) noexcept
{
    // User data is required too: a host without any must still pass some non-null pointer.
    if (engine == nullptr || callback == nullptr || userData == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    EngineOf(engine)->SetProgressCallback(callback, userData);
    return QUILLOR_OK;
}

QUILLOR_API int32_t QUILLOR_CALL UnregisterCallback(QuillorHandle engine) noexcept
{
    if (engine == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    EngineOf(engine)->ClearProgressCallback();
    return QUILLOR_OK;
}

QUILLOR_API int32_t QUILLOR_CALL GetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    if (engine == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    // Only the handle is checked here; setting goes on as given, even when null, and the engine's
    // result returns unchanged.
    return EngineOf(engine)->GetFontSetting(setting);
}

QUILLOR_API int32_t QUILLOR_CALL SetFontSetting(QuillorHandle engine, FontSetting *setting) noexcept
{
    if (engine == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    return EngineOf(engine)->SetFontSetting(setting);
}

QUILLOR_API int32_t QUILLOR_CALL TestPrint(QuillorHandle engine, TestPrintOptions *options) noexcept
{
    if (engine == nullptr) {
        return QUILLOR_ERR_NULL_ARGUMENT;
    }
    // As with the settings calls, options reaches the engine unchecked.
    return EngineOf(engine)->TestPrint(options);
}

} // extern "C"
