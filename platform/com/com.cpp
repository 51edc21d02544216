/*
 * Task memory is the C heap; zero-size requests take one byte.
 */
#include "platform/com/com.h"

#include <cstdlib>

void* CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* memory) { std::free(memory); }
