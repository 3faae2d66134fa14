// The real system calls behind the grabber's seam (see grabber_sys.h).
// Nothing else may live in this file: a test program replaces all of it.
#include "capture/grabber_sys.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

namespace marlib::grabber_sys {

int open(const char* path, int flags) { return ::open(path, flags); }
int close(int fd) { return ::close(fd); }
int ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int munmap(void* address, std::size_t length) { return ::munmap(address, length); }
int sigaction(int signal, const struct ::sigaction* action, struct ::sigaction* old) {
  return ::sigaction(signal, action, old);
}
int sigsuspend(const sigset_t* mask) { return ::sigsuspend(mask); }
key_t ftok(const char* path, int project) { return ::ftok(path, project); }
int shmget(key_t key, std::size_t size, int flags) { return ::shmget(key, size, flags); }
void* shmat(int id, const void* address, int flags) { return ::shmat(id, address, flags); }
int shmdt(const void* address) { return ::shmdt(address); }

}  // namespace marlib::grabber_sys
