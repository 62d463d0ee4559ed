// The lock of a port's state. Its holders keep it for a few system calls at most, while the
// thread that reads replies, the threads that write commands and the I/O thread all take it at
// the moments a reply arrives: a waiter spins briefly before it sleeps, as glibc's adaptive mutex
// does, so a short overlap costs no futex sleep and wake.
#pragma once

#include <pthread.h>

#include <mutex>

namespace platform::serial {

class PortMutex {
 public:
  PortMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~PortMutex() { pthread_mutex_destroy(&mutex_); }
  PortMutex(const PortMutex&) = delete;
  PortMutex& operator=(const PortMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

using PortLock = std::unique_lock<PortMutex>;

}  // namespace platform::serial
