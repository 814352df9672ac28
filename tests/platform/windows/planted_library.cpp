// A DLL that no Tarnwick program may load by name from outside its own
// folder and System32: the library-loading test plants copies of it.
extern "C" __declspec(dllexport) int TarnwickPlantedLibrary() { return 42; }
