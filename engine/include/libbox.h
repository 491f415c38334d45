#pragma once

// C interface of the proxy core library (libbox-amd64). Strings are NUL-terminated UTF-8. Every returned
// string is non-null and is released with LibboxFreeString. An int32_t result of 0 means success; after a
// failure LibboxGetLastError tells why.

#include <stdint.h>

#if defined(_WIN32)
#define LIBBOX_API __declspec(dllexport)
#else
#define LIBBOX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

LIBBOX_API int32_t LibboxSetup(const char* basePath, const char* workingPath, const char* tempPath);
LIBBOX_API char* LibboxGetVersion(void);
LIBBOX_API char* LibboxGetLastError(void);
LIBBOX_API void LibboxFreeString(char* text);
LIBBOX_API void* LibboxNewService(const char* configJson);
LIBBOX_API int32_t LibboxStartService(void* service);
LIBBOX_API int32_t LibboxStopService(void* service);
LIBBOX_API int32_t LibboxPauseService(void* service);
LIBBOX_API int32_t LibboxResumeService(void* service);
LIBBOX_API int32_t LibboxSelectOutbound(void* service, const char* groupTag, const char* outboundTag);

#ifdef __cplusplus
}
#endif
