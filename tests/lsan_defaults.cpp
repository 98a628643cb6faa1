// Leak-checker defaults compiled into every test program: the suppressions of allocations
// that system libraries keep for the life of the process. ctest's environment cannot carry
// more than one sanitizer variable through test discovery, so the program names the file itself.
extern "C" const char* __lsan_default_options() { return "suppressions=" KAVRA_SOURCE_DIR "/tests/lsan.supp"; }
