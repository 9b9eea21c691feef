/* A stand-in for the NVIDIA driver's encode library, loaded by the NVENC
 * gate tests instead of the real one: the version query answers what the
 * test puts into the environment. */
#include <stdint.h>
#include <stdlib.h>

int NvEncodeAPIGetMaxSupportedVersion(uint32_t* version)
{
    const char* status = getenv("NVENC_STUB_STATUS");
    if (status && atoi(status) != 0)
        return atoi(status);
    const char* answer = getenv("NVENC_STUB_VERSION");
    *version = answer ? (uint32_t)strtoul(answer, NULL, 10) : 0;
    return 0;
}

int NvEncodeAPICreateInstance(void* functionList)
{
    (void)functionList;
    return 1; /* no encoder behind the stub */
}
