#include "base/shader_compiler.h"

#include <string.h>

namespace {

// The overlay compiles on the user-interface thread, the video conversion on the recording
// thread: the one load is guarded by a one-time initialisation.
struct ShaderCompilerState {
    INIT_ONCE once;
    HMODULE library;  // never freed: the compiled code of every area may come from it at any time
    pD3DCompile compile;
    pD3DCompile replaced;
};

ShaderCompilerState g_shader_compiler = {INIT_ONCE_STATIC_INIT, nullptr, nullptr, nullptr};

BOOL CALLBACK shader_compiler_load(INIT_ONCE*, void*, void**)
{
    ShaderCompilerState* s = &g_shader_compiler;
    s->library = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (s->library) s->compile = (pD3DCompile)(void*)GetProcAddress(s->library, "D3DCompile");
    return TRUE;
}

} // namespace

pD3DCompile shader_compiler(void)
{
    ShaderCompilerState* s = &g_shader_compiler;
    if (s->replaced) return s->replaced;
    InitOnceExecuteOnce(&s->once, shader_compiler_load, nullptr, nullptr);
    return s->compile;
}

void shader_compiler_replace(pD3DCompile compile)
{
    g_shader_compiler.replaced = compile;
}

void shader_compiler_message(ID3DBlob* errors, char* text, size_t capacity)
{
    if (!capacity) return;
    size_t size = errors ? errors->GetBufferSize() : 0;
    if (size > capacity - 1) size = capacity - 1;
    if (size) memcpy(text, errors->GetBufferPointer(), size);
    text[size] = 0;
}
