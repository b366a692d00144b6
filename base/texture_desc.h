// The one kind of Direct3D 11 texture the program makes: a single 2D image (one mip level, one
// array slice, no multisampling). Staging textures are for the CPU to read, dynamic ones for it
// to write; default ones are bound as given.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3d11.h>

inline D3D11_TEXTURE2D_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = usage == D3D11_USAGE_STAGING ? 0 : bind;
    desc.CPUAccessFlags = usage == D3D11_USAGE_STAGING   ? D3D11_CPU_ACCESS_READ
                          : usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE
                                                         : 0;
    return desc;
}
