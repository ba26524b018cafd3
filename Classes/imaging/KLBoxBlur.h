#pragma once

// One-dimensional box blur passes over rows of samples, in fixed-point arithmetic.
//
// A pass blurs every row of `rows` rows of `samplesPerRow` samples with a box of width `boxWidth`
// (fractional widths weight the two outermost taps partially; samples beyond the ends of a row
// repeat the end sample) and writes its output transposed: sample j of input row i becomes sample
// i of output row j. Two passes therefore make a separable 2-D blur that walks memory along rows
// both times. With more than one pass the row is blurred that many times before it is written.
//
// BoxBlurPass8 works on one byte per sample, BoxBlurPass32 on four bytes per sample (a 32-bit
// pixel), each byte blurred independently. The output must not overlap the input. Both return false,
// having written nothing, when working memory cannot be allocated.

#include <cstddef>
#include <cstdint>

bool BoxBlurPass8(const uint8_t* source, size_t sourceStride, uint8_t* destination, size_t destinationStride,
                  size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes);
bool BoxBlurPass32(const uint8_t* source, size_t sourceStride, uint8_t* destination, size_t destinationStride,
                   size_t samplesPerRow, size_t rows, double boxWidth, unsigned passes);
