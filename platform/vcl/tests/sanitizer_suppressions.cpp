// Leaks the leak checker should not report in widget tests: the font
// configuration library keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
