// The system calls through which the grabber reaches its device, its
// signal and the viewfinder's shared memory.
//
// The grabber calls these and nothing else for the device; which
// definitions it gets is chosen when the program is linked: the capture
// library carries the ones that make the real calls (grabber_sys.cc, an
// object file of its own), and a test program that links its own object
// defining every function below gets a simulated device instead.  Each
// function has the meaning and the return convention of the call it is
// named after (-1 or MAP_FAILED with errno set on failure).
#pragma once

#include <signal.h>
#include <sys/ipc.h>
#include <sys/types.h>

#include <cstddef>

namespace marlib::grabber_sys {

int open(const char* path, int flags);
int close(int fd);
int ioctl(int fd, unsigned long request, void* argument);
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* address, std::size_t length);
int sigaction(int signal, const struct ::sigaction* action, struct ::sigaction* old);
// The fixed-length captures' wait for the next frame signal.
int sigsuspend(const sigset_t* mask);
key_t ftok(const char* path, int project);
int shmget(key_t key, std::size_t size, int flags);
void* shmat(int id, const void* address, int flags);
int shmdt(const void* address);

}  // namespace marlib::grabber_sys
