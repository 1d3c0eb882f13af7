#include "tests/support/child_system.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include "tests/support/unprivileged.h"

const char* const takenContents = "another program's";

namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
constexpr unsigned plainOpen = __NR_open;
#elif defined(__aarch64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
constexpr unsigned plainOpen = 0xFFFFFFFF;  // no such call: openat alone
#else
constexpr unsigned thisArchitecture = 0;
constexpr unsigned plainOpen = 0xFFFFFFFF;
#endif

// Where the filter reads the low 32 bits of a call's argument.
constexpr unsigned argument(int n) {
    return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * n +
                                 (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

constexpr unsigned field(size_t offset) { return static_cast<unsigned>(offset); }

// The bit of O_TMPFILE that no other open has (O_TMPFILE also holds
// O_DIRECTORY).
constexpr unsigned unnamedBit = O_TMPFILE & ~O_DIRECTORY;

bool installFilter(sock_filter* code, unsigned short length, unsigned flags, int& listener) {
    sock_fprog program{length, code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    long done = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
    if (done < 0) return false;
    listener = static_cast<int>(done);
    return true;
}

// The name asked for, taken by "another program": an ordinary file of its
// own that holds takenContents.
void takeName(int directory, const char* name) {
    int handle = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle < 0) return;
    (void)!write(handle, takenContents, std::strlen(takenContents));
    close(handle);
}

// The other program: a thread of the child that the filter does not bind
// (it was started before the filter), told of each exclusive create and
// each link of the child's own thread before the system makes it. It
// shares the child's memory and open files, so the call's directory and
// name are its own to use; the call then goes on as the child made it.
void takeNames(const std::atomic<int>* listener, int creates, int links) {
    int handle;
    while ((handle = listener->load()) < 0) {
        if (handle == -2) return;
        std::this_thread::yield();
    }
    for (;;) {
        seccomp_notif call;
        std::memset(&call, 0, sizeof call);
        if (ioctl(handle, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            if (errno == EINTR) continue;
            return;
        }
        const auto* args = call.data.args;
        if (call.data.nr == __NR_openat && creates > 0) {
            creates--;
            takeName(static_cast<int>(args[0]), reinterpret_cast<const char*>(args[1]));
        }
        if (call.data.nr == __NR_linkat && links > 0) {
            links--;
            takeName(static_cast<int>(args[2]), reinterpret_cast<const char*>(args[3]));
        }
        seccomp_notif_resp answer;
        std::memset(&answer, 0, sizeof answer);
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        (void)ioctl(handle, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

// Every exclusive create (openat with O_CREAT and O_EXCL) and every linkat
// of this thread goes to the other program first.
bool takeNamesBeforehand(int creates, int links, std::string& trouble) {
    static std::atomic<int> listener{-1};
    std::thread taker(takeNames, &listener, creates, links);
    taker.detach();
    constexpr unsigned both = O_CREAT | O_EXCL;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, arch))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, both),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, both, 1, 2),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    int handle = -1;
    if (!installFilter(code, sizeof code / sizeof code[0], SECCOMP_FILTER_FLAG_NEW_LISTENER, handle)) {
        trouble = std::string("no seccomp filter that tells another program of a call: ") + std::strerror(errno);
        listener.store(-2);
        return false;
    }
    listener.store(handle);
    return true;
}

// Every fcntl that asks for a record lock fails with ENOLCK.
bool refuseRecordLocks() {
    if (thisArchitecture == 0) return false;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, arch))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETLK, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETLKW, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLKW, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    int ignored = -1;
    return installFilter(code, sizeof code / sizeof code[0], 0, ignored);
}

// An empty memory file system over /proc, seen by this process alone.
bool hideProc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=0555") == 0;
}

// Sends the child's answer: a letter (F finished, S skipped) and the text.
[[noreturn]] void answer(int to, char kind, const std::string& text) {
    std::string message = kind + text;
    size_t done = 0;
    while (done < message.size()) {
        ssize_t n = write(to, message.data() + done, message.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    _exit(0);
}

}  // namespace

bool refuseUnnamedFiles(int error) {
    if (thisArchitecture == 0) return false;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, arch))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, field(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, plainOpen, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    int ignored = -1;
    if (!installFilter(code, sizeof code / sizeof code[0], 0, ignored)) return false;
    // The filter took: an unnamed file of the current directory is refused
    // with the error (were it not, the file made has no name and goes with
    // its close).
    int probe = openat(AT_FDCWD, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    int got = errno;
    if (probe >= 0) close(probe);
    return probe < 0 && got == error;
}

ChildAnswer runInChild(const ChildSystem& system, const std::function<std::string()>& testCase) {
    int pipe[2];
    if (::pipe(pipe) != 0) return ChildAnswer{false, false, "", "no pipe to the child"};
    pid_t child = fork();
    if (child < 0) {
        close(pipe[0]);
        close(pipe[1]);
        return ChildAnswer{false, false, "", "no child"};
    }
    if (child == 0) {
        close(pipe[0]);
        if (system.noProc && !hideProc())
            answer(pipe[1], 'S', std::string("no mount namespace of the child's own: ") + std::strerror(errno));
        if (system.unprivileged && !becomeUnprivileged())
            answer(pipe[1], 'S', "the child could not become the unprivileged user");
        if (system.unnamedFiles != 0 && !refuseUnnamedFiles(system.unnamedFiles))
            answer(pipe[1], 'S', std::string("no seccomp filter that refuses unnamed files: ") + std::strerror(errno));
        if (system.noRecordLocks && !refuseRecordLocks())
            answer(pipe[1], 'S', std::string("no seccomp filter that refuses record locks: ") + std::strerror(errno));
        std::string trouble;
        if ((system.takenCreates > 0 || system.takenLinks > 0) &&
            !takeNamesBeforehand(system.takenCreates, system.takenLinks, trouble))
            answer(pipe[1], 'S', trouble);
        answer(pipe[1], 'F', testCase());
    }
    close(pipe[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || message.empty()) {
        std::string why = WIFSIGNALED(status) ? "the child was ended by signal " + std::to_string(WTERMSIG(status))
                                              : "the child gave no answer";
        return ChildAnswer{false, false, "", why};
    }
    if (message[0] == 'S') return ChildAnswer{false, true, "", message.substr(1)};
    return ChildAnswer{true, false, message.substr(1), ""};
}
