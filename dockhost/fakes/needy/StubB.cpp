// velkar-stub-b.dll: built, but put beside nothing, so that a DLL needing it finds it missing.
extern "C" __declspec(dllexport) int velkarStubB() {
    return 2;
}
