#include "platform/core/ThreadSignalStack.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace qv {

namespace {

class AlternateStack {
public:
    AlternateStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return; // someone set one up already: leave it
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t wanted = std::max<size_t>(size_t(SIGSTKSZ), 64 * 1024);
        size_ = (wanted + page - 1) / page * page + page;
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        // Stacks grow down: a handler that overruns hits the guard, not
        // whatever lies below.
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = size_ - page;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, size_);
            return;
        }
        memory_ = memory;
    }

    ~AlternateStack()
    {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory_, size_);
    }

    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    void* memory_ = nullptr;
    size_t size_ = 0;
};

} // namespace

void SetUpThreadSignalStack()
{
    // Made on first use in each thread; its destructor runs at thread exit.
    thread_local AlternateStack stack;
    (void)stack;
}

} // namespace qv
