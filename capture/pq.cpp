/*
 * Converts light levels to PQ signals and back, and scRGB pixels to BT.2020 light in nits, all in
 * double precision and without shared state.
 */
#include "capture/pq.h"

#include <math.h>

namespace {

// SMPTE ST 2084.
const double PQ_M1 = 0.1593017578125;
const double PQ_M2 = 78.84375;
const double PQ_C1 = 0.8359375;
const double PQ_C2 = 18.8515625;
const double PQ_C3 = 18.6875;

// Rec.709 primaries to BT.2020 primaries, both linear.
const double RGB709_TO_2020[3][3] = {
    {0.627403914, 0.329283028, 0.043313058},
    {0.069097289, 0.919540395, 0.011362316},
    {0.016391439, 0.088013308, 0.895595253},
};

} // namespace

double pq_signal_from_nits(double nits)
{
    double l = nits / PQ_PEAK_NITS;
    // The negated test also catches NaN, which would pass through a plain comparison with 0.
    if (!(l > 0.0)) l = 0.0;
    if (l > 1.0) l = 1.0;
    double lm = pow(l, PQ_M1);
    // Zero light gives PQ_C1 to the power PQ_M2, about 7e-7, so black is not exactly 0.
    return pow((PQ_C1 + PQ_C2 * lm) / (1.0 + PQ_C3 * lm), PQ_M2);
}

double pq_nits_from_signal(double signal)
{
    if (!(signal > 0.0)) signal = 0.0;
    if (signal > 1.0) signal = 1.0;
    double p = pow(signal, 1.0 / PQ_M2);
    double numerator = p - PQ_C1;
    double denominator = PQ_C2 - PQ_C3 * p;
    // Signals at or below that black level end here, since pow of a negative base would give NaN.
    if (numerator <= 0.0) return 0.0;
    if (denominator <= 0.0) return PQ_PEAK_NITS;  // never for a signal in 0..1; kept so nothing divides by it
    return pow(numerator / denominator, 1.0 / PQ_M1) * PQ_PEAK_NITS;
}

void bt2020_nits_from_scrgb(double r, double g, double b, double out[3])
{
    // Each matrix row sums to 1, so white stays neutral: scRGB 1, 1, 1 gives 80 nits in all three
    // channels.
    const double rgb[3] = {r * SCRGB_WHITE_NITS, g * SCRGB_WHITE_NITS, b * SCRGB_WHITE_NITS};
    for (int i = 0; i < 3; i++)
        out[i] = RGB709_TO_2020[i][0] * rgb[0] + RGB709_TO_2020[i][1] * rgb[1] + RGB709_TO_2020[i][2] * rgb[2];
}
