// Leaks the leak checker should not report in the test on a real X server:
// the font configuration library and the message-bus library that Qt's X11
// platform loads keep their caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
