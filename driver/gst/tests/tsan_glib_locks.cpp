// For the ThreadSanitizer build of the GStreamer tests only. GLib is not
// built with ThreadSanitizer, and its locks are futexes, so the order they
// give between GStreamer's threads (a streaming thread stopped before its
// element is finalised, a buffer queued under a lock and taken under it)
// is invisible and every hand-over looks like a race. These wrappers take
// the place of GLib's lock calls (the test program's definitions come
// first in the symbol search) and tell ThreadSanitizer what each one
// orders; an object's last reference is ordered after every other release
// of it, as GLib's atomic reference count orders it. A lock also takes
// what earlier holders released before it runs GLib's own code, which
// reads the lock's lazily made record.
#include <dlfcn.h>

#include <gst/gst.h>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void g_mutex_lock(GMutex* mutex)
{
    static const auto next = real<void (*)(GMutex*)>("g_mutex_lock");
    __tsan_acquire(mutex);
    next(mutex);
    __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex* mutex)
{
    static const auto next = real<gboolean (*)(GMutex*)>("g_mutex_trylock");
    const gboolean locked = next(mutex);
    if (locked)
        __tsan_acquire(mutex);
    return locked;
}

void g_mutex_unlock(GMutex* mutex)
{
    static const auto next = real<void (*)(GMutex*)>("g_mutex_unlock");
    __tsan_release(mutex);
    next(mutex);
}

void g_rec_mutex_lock(GRecMutex* mutex)
{
    static const auto next = real<void (*)(GRecMutex*)>("g_rec_mutex_lock");
    __tsan_acquire(mutex);
    next(mutex);
    __tsan_acquire(mutex);
}

gboolean g_rec_mutex_trylock(GRecMutex* mutex)
{
    static const auto next = real<gboolean (*)(GRecMutex*)>("g_rec_mutex_trylock");
    const gboolean locked = next(mutex);
    if (locked)
        __tsan_acquire(mutex);
    return locked;
}

void g_rec_mutex_unlock(GRecMutex* mutex)
{
    static const auto next = real<void (*)(GRecMutex*)>("g_rec_mutex_unlock");
    __tsan_release(mutex);
    next(mutex);
}

void g_cond_wait(GCond* cond, GMutex* mutex)
{
    static const auto next = real<void (*)(GCond*, GMutex*)>("g_cond_wait");
    __tsan_release(mutex);
    next(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond* cond, GMutex* mutex, gint64 endTime)
{
    static const auto next = real<gboolean (*)(GCond*, GMutex*, gint64)>("g_cond_wait_until");
    __tsan_release(mutex);
    const gboolean signalled = next(cond, mutex, endTime);
    __tsan_acquire(mutex);
    return signalled;
}

void g_object_unref(gpointer object)
{
    static const auto next = real<void (*)(gpointer)>("g_object_unref");
    __tsan_release(object);
    __tsan_acquire(object);
    next(object);
}

void gst_mini_object_unref(GstMiniObject* object)
{
    static const auto next = real<void (*)(GstMiniObject*)>("gst_mini_object_unref");
    __tsan_release(object);
    __tsan_acquire(object);
    next(object);
}

} // extern "C"
