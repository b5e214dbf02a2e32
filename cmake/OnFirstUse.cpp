// A shared library opened at the first call of one of its functions. Linked and relocated at
// start, a library costs an idle daemon its pages although the daemon may never call it.
// Compiled once per library (cmake/OnFirstUse.cmake): STATION_FIRST_USE_LIBRARY is the name
// the linker would have recorded, STATION_FIRST_USE_ENTRIES the file of its functions. Each of
// them gets a hidden stub that jumps through its slot; the first call of any opens the library,
// looks the function up and fills the slot. The stubs are not exported, so the library's own
// calls never reach them, and all else here is local to the object, so that one program can
// open several libraries this way.

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A daemon aborts, so that its supervisor sees the fault; a tool with an exit status of its own
// (STATION_FIRST_USE_EXIT) ends with it and its usual one line.
[[noreturn]] void fail()
{
#ifdef STATION_FIRST_USE_EXIT
    std::exit(STATION_FIRST_USE_EXIT);
#else
    std::abort();
#endif
}

void* openLibrary()
{
    void* library = ::dlopen(STATION_FIRST_USE_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", program_invocation_short_name, STATION_FIRST_USE_LIBRARY,
                     ::dlerror());
        fail();
    }
    return library;
}

// The slot comes first: the stub jumps through the entry's first word.
struct Entry
{
    void* function;
    const char* name;
};

// Called by the first call below by this name.
__attribute__((used)) void* resolve(Entry* entry) asm("station_first_use_resolve");
void* resolve(Entry* entry)
{
    static void* const library = openLibrary();
    void* function = ::dlsym(library, entry->name);
    if (!function) {
        std::fprintf(stderr, "%s: %s has no %s\n", program_invocation_short_name, STATION_FIRST_USE_LIBRARY,
                     entry->name);
        fail();
    }
    __atomic_store_n(&entry->function, function, __ATOMIC_RELEASE);
    return function;
}

#define STATION_FIRST_USE_ENTRY(name) \
    __attribute__((used)) Entry entry_##name asm("station_first_use_entry_" #name) = {nullptr, #name};
#include STATION_FIRST_USE_ENTRIES
#undef STATION_FIRST_USE_ENTRY

} // namespace

// The first call of any function: keeps the argument registers (rax too, for variadic calls)
// across the look-up and goes on to the function found, with the arguments on the stack as the
// caller left them. Entered with the entry in r11 and the stack as at the call, so seven pushes
// and the vector area keep the call aligned.
asm(R"(
    .text
    .p2align 4
    .type station_first_use_call,@function
station_first_use_call:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    call station_first_use_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmpq *%r11
    .size station_first_use_call, .-station_first_use_call
)");

#define STATION_FIRST_USE_ENTRY(name)                                \
    asm(".text\n"                                                    \
        ".globl " #name "\n"                                         \
        ".hidden " #name "\n"                                        \
        ".type " #name ",@function\n"                                \
        ".p2align 4\n" #name ":\n"                                   \
        "    movq station_first_use_entry_" #name "(%rip), %r11\n"   \
        "    testq %r11, %r11\n"                                     \
        "    jz 1f\n"                                                \
        "    jmpq *%r11\n"                                           \
        "1:  leaq station_first_use_entry_" #name "(%rip), %r11\n"   \
        "    jmp station_first_use_call\n"                           \
        ".size " #name ", .-" #name "\n");
#include STATION_FIRST_USE_ENTRIES
#undef STATION_FIRST_USE_ENTRY
