// The run-time shader compiler (D3DCompile of the system's d3dcompiler_47.dll), shared by every
// area that compiles embedded shader text. The library is loaded on first use from the system
// folder and kept for the life of the process.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3dcompiler.h>

#include <stddef.h>

// The compiler, or none when the library or its function is missing.
pD3DCompile shader_compiler(void);
// Seam: the compiler shader_compiler hands out instead of the system's; null restores it.
void shader_compiler_replace(pD3DCompile compile);
// The compiler's message (8-bit text that need not be terminated) as terminated text, cut to fit.
void shader_compiler_message(ID3DBlob* errors, char* text, size_t capacity);
