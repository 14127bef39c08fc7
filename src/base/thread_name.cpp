/*
 * Names the thread through pthreads on Linux; an overlong name is refused and the old one stays.
 */
#include "base/thread_name.hpp"

#ifdef __linux__
#include <pthread.h>
#endif

namespace orvante {

void name_this_thread([[maybe_unused]] const char* name) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace orvante
