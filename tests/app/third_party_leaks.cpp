// LeakSanitizer's suppressions for the app tests: the caches GTK's font stack (fontconfig)
// builds once per process and never frees. Only the tests that open GTK windows meet them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
