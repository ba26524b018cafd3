#pragma once

// The one place that decides which instruction sets the image code may use beyond the baseline.

// True when the processor runs AVX2 and this build has AVX2 kernels.
bool KLCpuHasAVX2();
