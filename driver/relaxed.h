#pragma once
// A field of the camera context. Device requests arrive one at a time, but a
// frame may be converted, or the decoder polled, while a request changes a
// control; every field is therefore read and written whole, as one relaxed
// atomic word. Reads and writes look like those of a plain field.

#include <atomic>

template <typename T> class Relaxed {
public:
    constexpr Relaxed() noexcept
        : value_ {}
    {
    }
    constexpr Relaxed(T value) noexcept
        : value_ { value }
    {
    }
    Relaxed(const Relaxed& other) noexcept
        : value_ { other.load() }
    {
    }

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

    Relaxed& operator=(T value) noexcept
    {
        store(value);
        return *this;
    }
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator+=(T delta) noexcept
    {
        store(static_cast<T>(load() + delta));
        return *this;
    }
    Relaxed& operator-=(T delta) noexcept
    {
        store(static_cast<T>(load() - delta));
        return *this;
    }
    Relaxed& operator++() noexcept { return *this += T(1); }
    Relaxed& operator--() noexcept { return *this -= T(1); }

    // Decrements a positive count and says whether it was positive; one
    // call wins when the streaming thread and a request race for the last
    // count.
    bool decrementIfPositive() noexcept requires std::is_integral_v<T>
    {
        T current = value_.load(std::memory_order_relaxed);
        while (current > 0) {
            if (value_.compare_exchange_weak(current, static_cast<T>(current - 1), std::memory_order_relaxed))
                return true;
        }
        return false;
    }

private:
    std::atomic<T> value_;
    static_assert(std::atomic<T>::is_always_lock_free);
};
