// velkar-stub-a.dll: needs velkar-stub-b.dll. Beside velkar-fake-needy.dll in needy-nested/ it
// is there itself, but cannot load for want of its own import.
extern "C" __declspec(dllimport) int velkarStubB();

extern "C" __declspec(dllexport) int velkarStubA() {
    return velkarStubB() + 1;
}
