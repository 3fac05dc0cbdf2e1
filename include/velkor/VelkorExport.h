// Symbol export for the Velkor shared library.
#pragma once

#if defined(_WIN32)
#if defined(VELKOR_BUILDING_LIBRARY)
#define VELKOR_API __declspec(dllexport)
#elif defined(VELKOR_STATIC)
#define VELKOR_API
#else
#define VELKOR_API __declspec(dllimport)
#endif
#else
#define VELKOR_API __attribute__((visibility("default")))
#endif
