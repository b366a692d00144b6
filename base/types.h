// Plain types the portable files share with the Windows shells.
// On Windows these are the platform's own records, so a portable function can take a RECT
// straight from a window call; elsewhere they are look-alikes with the same fields.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windef.h>
#else
struct RECT { long left, top, right, bottom; };
struct POINT { long x, y; };
#endif

// Every path buffer in the program: 260 characters including the terminator.
enum { PATH_CAP = 260 };
