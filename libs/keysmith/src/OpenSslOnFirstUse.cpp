// OpenSSL opened at the first call of one of its functions. Linked and relocated at start,
// libssl and libcrypto cost an idle daemon 1.7 MiB although a station on a plain websocket
// may never call them. Each function of OpenSslEntries.def gets a hidden stub here that jumps
// through its slot; the first call of any opens libssl (and so libcrypto), looks the function
// up and fills the slot. The stubs are not exported, so OpenSSL's own calls never reach them.

#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

#define STATION_TEXT(x) #x
#define STATION_VERSION_TEXT(x) STATION_TEXT(x)
constexpr const char* kLibrary = "libssl.so." STATION_VERSION_TEXT(OPENSSL_SHLIB_VERSION);

void* openLibrary()
{
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "cannot open %s: %s\n", kLibrary, ::dlerror());
        std::abort();
    }
    return library;
}

} // namespace

extern "C" {

// The slot comes first: the stub jumps through the entry's first word.
struct StationOpenSslEntry
{
    void* function;
    const char* name;
};

__attribute__((visibility("hidden"), used)) void* station_openssl_resolve(StationOpenSslEntry* entry)
{
    static void* const library = openLibrary();
    void* function = ::dlsym(library, entry->name);
    if (!function) {
        std::fprintf(stderr, "%s has no %s\n", kLibrary, entry->name);
        std::abort();
    }
    __atomic_store_n(&entry->function, function, __ATOMIC_RELEASE);
    return function;
}

#define STATION_OPENSSL_ENTRY(name)                                                                   \
    __attribute__((visibility("hidden"), used)) StationOpenSslEntry station_openssl_entry_##name = { \
        nullptr, #name};
#include "OpenSslEntries.def"
#undef STATION_OPENSSL_ENTRY

} // extern "C"

// The first call of any function: keeps the argument registers (rax too, for variadic calls)
// across the look-up and goes on to the function found. Entered with the entry in r11 and the
// stack as at the call, so seven pushes and the vector area keep the call aligned.
asm(R"(
    .text
    .p2align 4
    .type station_openssl_first_call,@function
station_openssl_first_call:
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
    call station_openssl_resolve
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
    .size station_openssl_first_call, .-station_openssl_first_call
)");

#define STATION_OPENSSL_ENTRY(name)                                 \
    asm(".text\n"                                                   \
        ".globl " #name "\n"                                        \
        ".hidden " #name "\n"                                       \
        ".type " #name ",@function\n"                               \
        ".p2align 4\n" #name ":\n"                                  \
        "    movq station_openssl_entry_" #name "(%rip), %r11\n"    \
        "    testq %r11, %r11\n"                                    \
        "    jz 1f\n"                                               \
        "    jmpq *%r11\n"                                          \
        "1:  leaq station_openssl_entry_" #name "(%rip), %r11\n"    \
        "    jmp station_openssl_first_call\n"                      \
        ".size " #name ", .-" #name "\n");
#include "OpenSslEntries.def"
#undef STATION_OPENSSL_ENTRY
