#pragma once
// The module seen from the host: opened with dlopen, entry points found by name.
#include <QString>
#include <cstdint>

class TModuleLoader {
public:
    using TLoadW = uintptr_t (*)(uintptr_t, const char16_t*, const char16_t*, const char16_t*,
                                 const char16_t*, const char16_t*, const char16_t*,
                                 const char16_t*, const char16_t*);
    using TUnload = void (*)();
    using TResize = void (*)(int32_t, int32_t);

    ~TModuleLoader();
    /// Opens the library and finds its entry points; false with Error() set otherwise.
    bool Open(const QString& Path);
    /// Unloads the screen if it is loaded, then closes the library.
    void Close();
    bool IsOpen() const { return FLib != nullptr; }
    QString Error() const { return FError; }

    TLoadW VOpLoadDllW = nullptr;
    TUnload VOpUnLoadDll = nullptr;
    TResize CambiarTamano = nullptr;

    /// Marks the screen as loaded (so Close unloads it first).
    void SetLoaded(bool Loaded) { FLoaded = Loaded; }
    bool Loaded() const { return FLoaded; }

private:
    void* FLib = nullptr;
    bool FLoaded = false;
    QString FError;
};

/// Where one of the suite's libraries is: lib/varnek beside the executable's bin folder when
/// installed there, else the lib folder beside it (the build tree).
QString PrivateLibraryPath(const QString& Name);
/// Where the module is by default.
QString DefaultModulePath();
