// The light of HDR pictures outside any device: the PQ transfer (SMPTE ST 2084) and the move of
// linear scRGB (Rec.709 primaries, 1.0 = 80 nits) to linear BT.2020 light, shared by the HDR
// video frames and the HDR PNG, so both say the same thing about one pixel.
#pragma once

enum { PQ_PEAK_NITS = 10000, SCRGB_WHITE_NITS = 80 };

// The PQ signal 0..1 of a light level in nits; at most 10 000 nits, and NaN or below 0 counts as 0.
double pq_signal_from_nits(double nits);
// The inverse: the nits of a signal, the signal clamped to 0..1 (NaN counts as 0).
double pq_nits_from_signal(double signal);

// The BT.2020 light (nits, linear) of one scRGB pixel. The matrix runs on signed values, so a
// colour outside Rec.709 (a negative channel) keeps its BT.2020 value; nothing is clamped.
void bt2020_nits_from_scrgb(double r, double g, double b, double out[3]);
