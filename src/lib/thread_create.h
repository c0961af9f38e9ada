#pragma once

#include <pthread.h>

#include <functional>

namespace quillory {

// The thread-creation call, with pthread_create's shape: a seam so that
// tests can make starting a thread fail.
using ThreadCreate = std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>;

}  // namespace quillory
