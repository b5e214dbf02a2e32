// marrowtool: asks the trusted application to run its calibration command once. Prints
// nothing on success; a failure is one line on standard error and exit status 1. Arguments are
// ignored, but for a lone --help or -h: asking for help must not calibrate anything.

#include <tee_client_api.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const TEEC_UUID kCalibrationApp = {0xee4e317c, 0x568b, 0x485f, {0xb0, 0xb3, 0xd4, 0x92, 0x42, 0x6c, 0x47, 0x96}};
constexpr uint32_t kCalibrate = 0;

// The library releases what is still open when the process ends.
[[noreturn]] void fail(const char* format, ...)
{
    std::fprintf(stderr, "%s: ", program_invocation_short_name);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(1);
}

bool asksForHelp(int argc, char** argv)
{
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv)) {
        std::printf("Usage: %s\n"
                    "Asks the trusted application to run its calibration command once.\n"
                    "Prints nothing on success; on a failure one line on standard error and exit status 1.\n",
                    program_invocation_short_name);
        return 0;
    }

    TEEC_Context context;
    TEEC_Session session;
    uint32_t origin = 0;

    TEEC_Result result = TEEC_InitializeContext(nullptr, &context);
    if (result != TEEC_SUCCESS)
        fail("TEEC_InitializeContext failed with code 0x%x", result);

    result = TEEC_OpenSession(&context, &session, &kCalibrationApp, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
    if (result != TEEC_SUCCESS)
        fail("TEEC_Opensession failed with code 0x%x origin 0x%x", result, origin);

    TEEC_Operation operation;
    std::memset(&operation, 0, sizeof(operation)); // not started, four parameters of type none
    result = TEEC_InvokeCommand(&session, kCalibrate, &operation, &origin);
    if (result != TEEC_SUCCESS)
        fail("TEEC_InvokeCommand failed with code 0x%x origin 0x%x", result, origin);

    TEEC_CloseSession(&session);
    TEEC_FinalizeContext(&context);
    return 0;
}
