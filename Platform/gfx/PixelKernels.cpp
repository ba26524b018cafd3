#include "Platform/gfx/PixelKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KL_GFX_X86 1
#endif

namespace gfx::kernels {
namespace {

std::atomic<bool> fastPaths{true};

// Pixels are read as little-endian words: A in bits 0-7, R 8-15, G 16-23, B 24-31.
inline uint32_t channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xff; }

inline uint32_t mulPixel(uint32_t p, unsigned m) {
  return mul255(channel(p, 0), m) | mul255(channel(p, 1), m) << 8 | mul255(channel(p, 2), m) << 16 |
         mul255(channel(p, 3), m) << 24;
}

inline uint32_t overPixel(uint32_t d, uint32_t s) {
  unsigned ia = 255 - channel(s, 0);
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= std::min(255u, mul255(channel(d, i), ia) + channel(s, i)) << (8 * i);
  return r;
}

void overPortable(uint32_t* dst, const uint32_t* src, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t s = src[i];
    unsigned a = s & 0xff;
    if (a == 255)
      dst[i] = s;
    else if (s)
      dst[i] = overPixel(dst[i], s);
  }
}

void overAlphaPortable(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  if (alpha >= 255) return overPortable(dst, src, n);
  if (alpha == 0) return;
  for (int i = 0; i < n; ++i) {
    uint32_t s = src[i];
    if (s) dst[i] = overPixel(dst[i], mulPixel(s, alpha));
  }
}

inline uint32_t overlayChannel(uint32_t d, uint32_t ad, uint32_t s, uint32_t as) {
  uint32_t r = 2 * d < ad ? 2 * s * d : as * ad - 2 * (ad - d) * (as - s);
  return (r + 128 + ((r + 128) >> 8)) >> 8;
}

// The overlay of PDF compositing on premultiplied pixels, with pixman's rounding: the products
// (1 − αs)·D and (1 − αb)·S are rounded separately and added with saturation, the alpha term and
// the blend term are then added without it.
inline uint32_t overlayPixel(uint32_t d, uint32_t s) {
  uint32_t sa = channel(s, 0), da = channel(d, 0);
  uint32_t isa = 255 - sa, ida = 255 - da;
  uint32_t out[4];
  for (int i = 0; i < 4; ++i)
    out[i] = std::min(255u, mul255(channel(d, i), isa) + mul255(channel(s, i), ida));
  // pixman's word order: A in the top byte.
  uint32_t word = out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3];
  word += mul255(sa, da) << 24;
  word += overlayChannel(channel(d, 1), da, channel(s, 1), sa) << 16;
  word += overlayChannel(channel(d, 2), da, channel(s, 2), sa) << 8;
  word += overlayChannel(channel(d, 3), da, channel(s, 3), sa);
  return (word >> 24) | ((word >> 16) & 0xff) << 8 | ((word >> 8) & 0xff) << 16 | (word & 0xff) << 24;
}

void overlayAlphaPortable(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  if (alpha == 0) return;
  for (int i = 0; i < n; ++i) {
    uint32_t s = alpha >= 255 ? src[i] : mulPixel(src[i], alpha);
    dst[i] = overlayPixel(dst[i], s);
  }
}

const RowKernels portable{overPortable, overAlphaPortable, overlayAlphaPortable, "portable"};

#ifdef KL_GFX_X86

// ---- SSE2: four pixels at a time, two per 16-bit half.

inline __m128i div255Sse2(__m128i x) {  // round(x / 255) for x = a × b, a, b bytes
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

inline __m128i alphaBroadcastSse2(__m128i p16) {  // lane 0 of each pixel to its four lanes
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0), 0);
}

inline __m128i over4Sse2(__m128i d, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff = _mm_set1_epi16(255);
  __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
  __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
  __m128i ialo = _mm_sub_epi16(ff, alphaBroadcastSse2(slo));
  __m128i iahi = _mm_sub_epi16(ff, alphaBroadcastSse2(shi));
  dlo = div255Sse2(_mm_mullo_epi16(dlo, ialo));
  dhi = div255Sse2(_mm_mullo_epi16(dhi, iahi));
  return _mm_adds_epu8(_mm_packus_epi16(dlo, dhi), s);
}

inline __m128i mul4Sse2(__m128i s, __m128i m16) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = div255Sse2(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), m16));
  __m128i hi = div255Sse2(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), m16));
  return _mm_packus_epi16(lo, hi);
}

void overSse2(uint32_t* dst, const uint32_t* src, int n) {
  const __m128i alphaMask = _mm_set1_epi32(0xff);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i alphas = _mm_and_si128(s, alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xffff) continue;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4Sse2(d, s));
  }
  overPortable(dst + i, src + i, n - i);
}

void overAlphaSse2(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  if (alpha >= 255) return overSse2(dst, src, n);
  if (alpha == 0) return;
  const __m128i m16 = _mm_set1_epi16(short(alpha));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4Sse2(d, mul4Sse2(s, m16)));
  }
  overAlphaPortable(dst + i, src + i, n - i, alpha);
}

const RowKernels sse2{overSse2, overAlphaSse2, overlayAlphaPortable, "sse2"};

// ---- AVX2: eight pixels at a time; the unpack/pack pairs work within 128-bit lanes, so the
// pixel order is kept.

__attribute__((target("avx2"))) inline __m256i div255Avx2(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i over8Avx2(__m256i d, __m256i s) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ff = _mm256_set1_epi16(255);
  __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
  __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
  __m256i ialo = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0), 0));
  __m256i iahi = _mm256_sub_epi16(ff, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0), 0));
  dlo = div255Avx2(_mm256_mullo_epi16(dlo, ialo));
  dhi = div255Avx2(_mm256_mullo_epi16(dhi, iahi));
  return _mm256_adds_epu8(_mm256_packus_epi16(dlo, dhi), s);
}

__attribute__((target("avx2"))) inline __m256i mul8Avx2(__m256i s, __m256i m16) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = div255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), m16));
  __m256i hi = div255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), m16));
  return _mm256_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) void overAvx2(uint32_t* dst, const uint32_t* src, int n) {
  const __m256i alphaMask = _mm256_set1_epi32(0xff);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i alphas = _mm256_and_si256(s, alphaMask);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alphas, alphaMask)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
      continue;
    }
    if (_mm256_testz_si256(s, s)) continue;
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over8Avx2(d, s));
  }
  overSse2(dst + i, src + i, n - i);
}

__attribute__((target("avx2"))) void overAlphaAvx2(uint32_t* dst, const uint32_t* src, int n,
                                                   unsigned alpha) {
  if (alpha >= 255) return overAvx2(dst, src, n);
  if (alpha == 0) return;
  const __m256i m16 = _mm256_set1_epi16(short(alpha));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over8Avx2(d, mul8Avx2(s, m16)));
  }
  overAlphaSse2(dst + i, src + i, n - i, alpha);
}

const RowKernels avx2{overAvx2, overAlphaAvx2, overlayAlphaPortable, "avx2"};

#endif

const RowKernels& selectKernels() {
#ifdef KL_GFX_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return avx2;
  return sse2;
#else
  return portable;
#endif
}

template <int Channels>
void boxReduce(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
               size_t dstStride) {
  const int outWidth = (width + fx - 1) / fx;
  const int outHeight = (height + fy - 1) / fy;
  std::vector<uint32_t> sums(size_t(outWidth) * Channels);
  for (int oy = 0; oy < outHeight; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int y0 = oy * fy, y1 = std::min(height, y0 + fy);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src + size_t(y) * srcStride;
      uint32_t* sum = sums.data();
      int x = 0;
      for (int ox = 0; ox < outWidth; ++ox, sum += Channels) {
        const int x1 = std::min(width, x + fx);
        uint32_t acc[Channels] = {};
        for (; x < x1; ++x, s += Channels)
          for (int c = 0; c < Channels; ++c) acc[c] += s[c];
        for (int c = 0; c < Channels; ++c) sum[c] += acc[c];
      }
    }
    uint8_t* d = dst + size_t(oy) * dstStride;
    const uint32_t rows = uint32_t(y1 - y0);
    for (int ox = 0; ox < outWidth; ++ox) {
      const uint32_t cols = uint32_t(std::min(width, (ox + 1) * fx) - ox * fx);
      const uint32_t count = rows * cols;
      for (int c = 0; c < Channels; ++c)
        d[ox * Channels + c] = uint8_t((sums[size_t(ox) * Channels + c] + count / 2) / count);
    }
  }
}

}  // namespace

const RowKernels& rowKernels() {
  static const RowKernels& chosen = selectKernels();
  return chosen;
}

const RowKernels& portableKernels() { return portable; }

void setFastPathsEnabled(bool enabled) { fastPaths.store(enabled); }
bool fastPathsEnabled() { return fastPaths.load(std::memory_order_relaxed); }

void boxReduceArgb(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
                   size_t dstStride) {
  boxReduce<4>(src, srcStride, width, height, fx, fy, dst, dstStride);
}

void boxReduceGray(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
                   size_t dstStride) {
  boxReduce<1>(src, srcStride, width, height, fx, fy, dst, dstStride);
}

void grayOverFromArgb(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i, src += 4) {
    unsigned a = src[0];
    unsigned g = luminance(src[1], src[2], src[3]);
    dst[i] = a == 255 ? uint8_t(g) : uint8_t(std::min(255u, g + mul255(dst[i], 255 - a)));
  }
}

void argbFromGray(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i, dst += 4) {
    dst[0] = 255;
    dst[1] = dst[2] = dst[3] = src[i];
  }
}

void grayFromArgb(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i, src += 4) dst[i] = luminance(src[1], src[2], src[3]);
}

}  // namespace gfx::kernels
