#include "base/dpi.h"

int dpi_scale(int n, int dpi)
{
    // MulDiv(n, dpi, 96): the exact product, rounded half away from zero.
    long long product = (long long)n * dpi;
    long long half = 48;
    return (int)(product >= 0 ? (product + half) / 96 : -((-product + half) / 96));
}
