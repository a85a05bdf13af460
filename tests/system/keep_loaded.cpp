// Preloaded into the window's process, so that no library is ever unloaded. Mesa's driver keeps a
// few blocks in its globals, which LeakSanitizer would report once those are gone, and from code
// that has no name left to suppress.

extern "C" int dlclose(void*) { return 0; }
