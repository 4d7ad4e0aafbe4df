// velkar-fake-needy.dll: an in-process server that needs velkar-stub-a.dll, registered (by
// velkar-fake-controls.dll) from two folders: needy/, where its import is missing, and
// needy-nested/, where the import is there but the import's own import is missing. It never
// loads, so it serves nothing.
#include <windows.h>

extern "C" __declspec(dllimport) int velkarStubA();

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID, REFIID, void** out) {
    *out = nullptr;
    return velkarStubA() ? CLASS_E_CLASSNOTAVAILABLE : E_UNEXPECTED;
}
