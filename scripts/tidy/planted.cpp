// SPDX-License-Identifier: MIT
// What the house's checks must find (scripts/tidy.sh --self-test, the test tidy_self_test):
// every line marked "expect:" is reported by the check it names, and no other line is. Read
// by the checks only, never built.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace planted {

int g_counter = 0;  // expect: cppcoreguidelines-avoid-non-const-global-variables
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables) marked with its reason
int g_marked = 0;
constexpr int kLimit = 3;

int BadlyNamed() { return kLimit + g_counter + g_marked; }  // expect: readability-identifier-naming

int opened() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // expect: kelpot-owning-fd
    return fd < 0 ? -1 : 0;
}

int assigned() {
    int fd = -1;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // expect: kelpot-owning-fd
    return fd < 0 ? -1 : 0;
}

int returned() { return ::memfd_create("planted", MFD_CLOEXEC); }  // expect: kelpot-owning-fd

int piped() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;  // expect: kelpot-owning-fd
    return 0;
}

int pidfd(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // expect: kelpot-owning-fd
    return fd < 0 ? -1 : 0;
}

class Watch {
  public:
    Watch() : fd_(::inotify_init1(IN_CLOEXEC)) {}  // expect: kelpot-owning-fd
    int fd() const { return fd_; }

  private:
    int fd_;
};

int marked() {
    // NOLINTNEXTLINE(kelpot-owning-fd) marked with its reason
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

// Not descriptors: a count, a descriptor passed on, a result.
long counted(int fd, char* buf, unsigned long n) {
    const long got = ::read(fd, buf, n);
    const int flags = ::fcntl(fd, F_GETFL);
    return got + flags;
}

}  // namespace planted
