/*
 * Row kernels for premultiplied 32-bit pixels stored as bytes A,R,G,B: source-over and PDF overlay
 * of a source row onto a destination row under a uniform alpha or a per-pixel coverage mask,
 * byte-row summing for box reduction, and gray/ARGB row conversions. Three RowKernels tables,
 * portable, SSE2 and AVX2, hold the same operations; kernelsFor picks one by CPU level, and
 * rowKernels picks one for the running processor. Each vector loop handles whole groups of four or
 * eight pixels and passes the tail to the next narrower kernel, down to the portable loop.
 * blendRow splits masked rows into runs, and boxReduce spreads output rows over shared threads.
 */
#include "Platform/gfx/PixelKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Platform/base/Assert.h"
#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/BilinearKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KL_GFX_X86 1
#endif

namespace gfx::kernels {
namespace {

// Starts enabled; written by setFastPathsEnabled and read by fastPathsEnabled.
std::atomic<bool> fastPaths{true};

constexpr size_t kPixelsPerBand = size_t{1} << 16;  // source pixels of a band: enough to be worth a thread

// Pixels are read as little-endian words: A in bits 0-7, R 8-15, G 16-23, B 24-31.
inline uint32_t channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xff; }

// Applies mul255 with m to all four bytes, alpha included, so colour and alpha scale together and
// the pixel stays premultiplied.
inline uint32_t mulPixel(uint32_t p, unsigned m) {
  return mul255(channel(p, 0), m) | mul255(channel(p, 1), m) << 8 | mul255(channel(p, 2), m) << 16 |
         mul255(channel(p, 3), m) << 24;
}

inline uint32_t overPixel(uint32_t d, uint32_t s) {
  unsigned ia = 255 - channel(s, 0);
  uint32_t r = 0;
  // Each byte is d × (255 − αs) plus s; the min keeps a sum above 255 from spilling into the next
  // byte.
  for (int i = 0; i < 4; ++i) r |= std::min(255u, mul255(channel(d, i), ia) + channel(s, i)) << (8 * i);
  return r;
}

// An opaque source replaces the destination, an all-zero word leaves it untouched, and anything
// else blends.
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
  // An alpha of 255 or more is treated as full, and 0 returns without touching dst.
  if (alpha >= 255) return overPortable(dst, src, n);
  if (alpha == 0) return;
  for (int i = 0; i < n; ++i) {
    uint32_t s = src[i];
    if (s) dst[i] = overPixel(dst[i], mulPixel(s, alpha));
  }
}

// The overlay term of one channel, scaled by 255 × 255 (premultiplied: αs·αb·B(s/αs, b/αb)).
inline int32_t overlayTerm(int32_t d, int32_t ad, int32_t s, int32_t as) {
  // The first branch is the multiply half (2·s·d) and the second is the screen half. Example: d 50
  // under αb 200 gives 100 < 200, so multiply applies.
  return 2 * d < ad ? 2 * s * d : as * ad - 2 * (ad - d) * (as - s);
}

inline uint32_t div255Clamped(int32_t x) {
  x = std::clamp(x, 0, 255 * 255);
  // Adding 128 and then (x + 128) >> 8 before the final shift rounds x / 255. Example: x = 65025
  // gives 65153, plus 254 is 65407, and >> 8 gives 255. x = 128 gives 1.
  return uint32_t((x + 128 + ((x + 128) >> 8)) >> 8);
}

// The overlay of PDF compositing on premultiplied pixels, in pixman's arithmetic: every channel is
// summed at the scale 255 × 255, clamped, and divided once with rounding.
inline uint32_t overlayPixel(uint32_t d, uint32_t s) {
  const int32_t sa = int32_t(channel(s, 0)), da = int32_t(channel(d, 0));
  const int32_t isa = 255 - sa, ida = 255 - da;
  // The alpha byte is the union αs + αb − αs·αb at scale 255; the colour bytes add the overlay
  // term to the parts of each pixel outside the other's alpha.
  uint32_t out = div255Clamped(da * 255 + sa * 255 - sa * da);
  for (int i = 1; i < 4; ++i) {
    const int32_t dc = int32_t(channel(d, i)), sc = int32_t(channel(s, i));
    out |= div255Clamped(isa * dc + ida * sc + overlayTerm(dc, da, sc, sa)) << (8 * i);
  }
  return out;
}

void overlayAlphaPortable(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  // Unlike over, no source word is skipped. Alpha 0 returns early, and an alpha below 255 scales
  // the source first.
  if (alpha == 0) return;
  for (int i = 0; i < n; ++i) {
    uint32_t s = alpha >= 255 ? src[i] : mulPixel(src[i], alpha);
    dst[i] = overlayPixel(dst[i], s);
  }
}

void accumulatePortable(uint16_t* sums, const uint8_t* bytes, size_t n) {
  // The 16-bit sums wrap past 65535, so at most 257 rows of 255 may be added (257 × 255 = 65535);
  // boxReduce keeps its chunks within that.
  for (size_t i = 0; i < n; ++i) sums[i] += bytes[i];
}

// Fields in order: over, overAlpha, overlayAlpha, accumulate, bilinear, halve, name.
const RowKernels portable{overPortable,       overAlphaPortable,        overlayAlphaPortable,
                          accumulatePortable, detail::bilinearPortable, detail::halvePortable,
                          "portable"};

#ifdef KL_GFX_X86

// ---- SSE2: four pixels at a time, two per 16-bit half.

inline __m128i div255Sse2(__m128i x) {  // round(x / 255) for x = a × b, a, b bytes
  // (x + 128) × 257 >> 16 equals round(x / 255) for products of two bytes. Example: 65025 + 128 =
  // 65153, and 65153 × 257 >> 16 = 255.
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_mulhi_epu16(x, _mm_set1_epi16(257));
}

inline __m128i alphaBroadcastSse2(__m128i p16) {  // lane 0 of each pixel to its four lanes
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0), 0);
}

// Bytes are widened to 16 bits, multiplied by 255 − αs with rounding, and packed back. The
// saturating add of s then gives the same clamp as overPixel's min.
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

// m16 holds the factor in every 16-bit lane; the packus narrows back to bytes.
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
    // The 0xff mask isolates each pixel's alpha byte. When all four are 255, the source words are
    // stored as they are.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
      continue;
    }
    // Four all-zero source words leave dst as it is; any other mixed group blends all four pixels.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xffff) continue;
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4Sse2(d, s));
  }
  // The last n mod 4 pixels take the portable loop.
  overPortable(dst + i, src + i, n - i);
}

void overAlphaSse2(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  if (alpha >= 255) return overSse2(dst, src, n);
  if (alpha == 0) return;
  // alpha is below 255 here, so it fits a 16-bit lane.
  const __m128i m16 = _mm_set1_epi16(short(alpha));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), over4Sse2(d, mul4Sse2(s, m16)));
  }
  overAlphaPortable(dst + i, src + i, n - i, alpha);
}

// Overlay with two pixels per register as 16-bit channels: each sum of two products of channels
// is one madd into 32-bit lanes, then the clamps and the rounding of overlayPixel.
inline __m128i div255ClampedSse2(__m128i x) {
  const __m128i top = _mm_set1_epi32(255 * 255);
  // An arithmetic shift by 31 gives all ones for negative lanes, so andnot zeroes them. The upper
  // clamp below uses a compare and select because SSE2 has no 32-bit min or max.
  x = _mm_andnot_si128(_mm_srai_epi32(x, 31), x);  // below zero: 0
  const __m128i above = _mm_cmpgt_epi32(x, top);
  x = _mm_or_si128(_mm_andnot_si128(above, x), _mm_and_si128(above, top));
  x = _mm_add_epi32(x, _mm_set1_epi32(128));
  return _mm_srli_epi32(_mm_add_epi32(x, _mm_srli_epi32(x, 8)), 8);
}

// d and s hold two pixels as eight 16-bit channels. Each madd multiplies interleaved pairs and
// adds neighbours, so one instruction gives a two-product sum per channel in 32-bit lanes.
inline __m128i overlay2Sse2(__m128i d, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i sa = alphaBroadcastSse2(s), da = alphaBroadcastSse2(d);
  const __m128i isa = _mm_sub_epi16(c255, sa), ida = _mm_sub_epi16(c255, da);
  const __m128i twiceD = _mm_slli_epi16(d, 1);
  const __m128i dark = _mm_cmplt_epi16(twiceD, da);  // 2d < αb
  const __m128i lighter = _mm_sub_epi16(da, d);
  // 2 (s − αs) is zero or negative, so the screen madd below adds αb·αs and (αb − d) × 2 (s − αs),
  // which is αs αb − 2 (αb − d)(αs − s).
  const __m128i twiceDarker = _mm_slli_epi16(_mm_sub_epi16(s, sa), 1);  // −2 (αs − s)
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    auto pair = [h](__m128i a, __m128i b) { return h ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    const __m128i sides = _mm_madd_epi16(pair(d, s), pair(isa, ida));  // (1 − αs) d + (1 − αb) s
    const __m128i multiply = _mm_madd_epi16(pair(s, zero), pair(twiceD, zero));  // 2 s d
    const __m128i screen =
        _mm_madd_epi16(pair(sa, lighter), pair(da, twiceDarker));  // αs αb − 2 (αb − d)(αs − s)
    // The 16-bit dark mask is paired with itself to cover each whole 32-bit lane.
    const __m128i useMultiply = pair(dark, dark);
    const __m128i term =
        _mm_or_si128(_mm_and_si128(useMultiply, multiply), _mm_andnot_si128(useMultiply, screen));
    // The alpha lane runs through the same formula: with d = αb and s = αs it takes the screen
    // branch and sums to 255 (αs + αb) − αs·αb, the portable alpha.
    half[h] = div255ClampedSse2(_mm_add_epi32(sides, term));
  }
  // Results are at most 255, so signed packing to 16 bits loses nothing.
  return _mm_packs_epi32(half[0], half[1]);
}

void overlayAlphaSse2(uint32_t* dst, const uint32_t* src, int n, unsigned alpha) {
  if (alpha == 0) return;
  const bool masked = alpha < 255;
  const __m128i m16 = _mm_set1_epi16(short(alpha));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // With an alpha below 255 the source is scaled before blending; the low and high pairs of
    // pixels are then widened to 16 bits.
    if (masked) s = mul4Sse2(s, m16);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = overlay2Sse2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = overlay2Sse2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  overlayAlphaPortable(dst + i, src + i, n - i, alpha);
}

void accumulateSse2(uint16_t* sums, const uint8_t* bytes, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  // Sixteen bytes per step: the low and high eight are widened and added into two registers of
  // eight 16-bit sums, wrapping like the portable loop.
  for (; i + 16 <= n; i += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i* d = reinterpret_cast<__m128i*>(sums + i);
    _mm_storeu_si128(d, _mm_add_epi16(_mm_loadu_si128(d), _mm_unpacklo_epi8(b, zero)));
    _mm_storeu_si128(d + 1, _mm_add_epi16(_mm_loadu_si128(d + 1), _mm_unpackhi_epi8(b, zero)));
  }
  accumulatePortable(sums + i, bytes + i, n - i);
}

// Fields in the same order as portable.
const RowKernels sse2{overSse2,       overAlphaSse2,        overlayAlphaSse2,
                      accumulateSse2, detail::bilinearSse2, detail::halveSse2,
                      "sse2"};

// ---- AVX2: eight pixels at a time; the unpack/pack pairs work within 128-bit lanes, so the
// pixel order is kept.

__attribute__((target("avx2"))) inline __m256i div255Avx2(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

// The unpacks and packs both work within each 128-bit half, so they undo each other and the pixel
// order holds.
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
    // testz is true when all eight source words are zero, and those pixels are skipped.
    if (_mm256_testz_si256(s, s)) continue;
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over8Avx2(d, s));
  }
  // The tail of fewer than eight pixels goes to overSse2, which passes its own tail to
  // overPortable.
  overSse2(dst + i, src + i, n - i);
}

__attribute__((target("avx2"))) void overAlphaAvx2(uint32_t* dst, const uint32_t* src, int n,
                                                   unsigned alpha) {
  if (alpha >= 255) return overAvx2(dst, src, n);
  if (alpha == 0) return;
  const __m256i m16 = _mm256_set1_epi16(short(alpha));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // The destination is often a whole picture passed once, faster than some processors' own
    // prefetching follows: asked for 2 KiB ahead.
    _mm_prefetch(reinterpret_cast<const char*>(dst + i) + 2048, _MM_HINT_T0);
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), over8Avx2(d, mul8Avx2(s, m16)));
  }
  overAlphaSse2(dst + i, src + i, n - i, alpha);
}

// Overlay in 32-bit lanes, two pixels per register (one per 128-bit half, channels in lanes 0-3):
// the same sums, clamps and rounding as overlayPixel.
__attribute__((target("avx2"))) inline __m256i div255ClampedAvx2(__m256i x) {
  // AVX2 has 32-bit min and max, so the clamp takes two instructions instead of the SSE2 masks.
  x = _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), _mm256_set1_epi32(255 * 255));
  x = _mm256_add_epi32(x, _mm256_set1_epi32(128));
  return _mm256_srli_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i overlay2Avx2(__m256i d, __m256i s, __m256i m, bool masked) {
  const __m256i c255 = _mm256_set1_epi32(255);
  // A masked source is scaled by alpha with div255ClampedAvx2's rounding before the blend.
  if (masked) s = div255ClampedAvx2(_mm256_mullo_epi32(s, m));
  // Lane 0 of each 128-bit half is that pixel's alpha, and shuffle 0 copies it to the half's four
  // lanes.
  __m256i sa = _mm256_shuffle_epi32(s, 0), da = _mm256_shuffle_epi32(d, 0);
  __m256i isa = _mm256_sub_epi32(c255, sa), ida = _mm256_sub_epi32(c255, da);
  __m256i multiply = _mm256_slli_epi32(_mm256_mullo_epi32(s, d), 1);
  __m256i screen = _mm256_sub_epi32(
      _mm256_mullo_epi32(sa, da),
      _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(da, d), _mm256_sub_epi32(sa, s)), 1));
  __m256i dark = _mm256_cmpgt_epi32(da, _mm256_slli_epi32(d, 1));  // 2d < αb
  // blendv takes the multiply value where 2d < αb and the screen value elsewhere; the alpha lane
  // always takes screen, as in the SSE2 version.
  __m256i term = _mm256_blendv_epi8(screen, multiply, dark);
  __m256i sum =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(isa, d), _mm256_mullo_epi32(ida, s)), term);
  return div255ClampedAvx2(sum);
}

// Loads eight bytes, two pixels, and zero-extends each byte to a 32-bit lane: the first pixel
// fills the low half and the second the high half.
__attribute__((target("avx2"))) inline __m256i widen2Avx2(const uint32_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void overlayAlphaAvx2(uint32_t* dst, const uint32_t* src, int n,
                                                      unsigned alpha) {
  if (alpha == 0) return;
  const bool masked = alpha < 255;
  const __m256i m = _mm256_set1_epi32(int(alpha));
  // After packing, the dwords hold pixels 0 2 4 6 1 3 5 7. Output k takes dword order[k]: output 1
  // takes dword 4 (pixel 1), output 2 takes dword 1 (pixel 2), and so on.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i r0 = overlay2Avx2(widen2Avx2(dst + i), widen2Avx2(src + i), m, masked);
    __m256i r1 = overlay2Avx2(widen2Avx2(dst + i + 2), widen2Avx2(src + i + 2), m, masked);
    __m256i r2 = overlay2Avx2(widen2Avx2(dst + i + 4), widen2Avx2(src + i + 4), m, masked);
    __m256i r3 = overlay2Avx2(widen2Avx2(dst + i + 6), widen2Avx2(src + i + 6), m, masked);
    // Packing works within 128-bit halves: the pixels come out as 0 2 4 6 | 1 3 5 7.
    __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permutevar8x32_epi32(packed, order));
  }
  overlayAlphaSse2(dst + i, src + i, n - i, alpha);
}

// Reuses the SSE2 accumulate and halve.
const RowKernels avx2{overAvx2,       overAlphaAvx2,        overlayAlphaAvx2,
                      accumulateSse2, detail::bilinearAvx2, detail::halveSse2,
                      "avx2"};

#endif

// Rows are first summed down each block (16-bit sums: at most 257 rows of 255), then across it. Rows
// of blocks go in bands to the shared threads.
template <int Channels>
void boxReduce(const uint8_t* src, size_t srcStride, int width, int height, int fx, int fy, uint8_t* dst,
               size_t dstStride) {
  // Ceiling division: partial blocks at the right and bottom edges average only the pixels
  // present. Example: width 10 with fx 4 gives 3 outputs, the last over 2 columns. width, fx and
  // fy must be at least 1, since each divides here or below.
  const int outWidth = (width + fx - 1) / fx;
  const int outHeight = (height + fy - 1) / fy;
  const size_t rowValues = size_t(width) * Channels;
  // Chunks of at most 257 rows keep the 16-bit column sums from wrapping; each chunk is then added
  // into the 32-bit sums.
  const int chunkRows = std::min(fy, 257);
  const auto accumulate = rowKernels().accumulate;
  const size_t pixelsPerOutputRow = size_t(width) * size_t(fy);
  // Band size in output rows is 65536 / (width × fy) + 1. Example: width 1024 and fy 4 give 4096
  // source pixels per output row, so 17 rows. The + 1 keeps at least one row per band.
  base::forEachBand(size_t(outHeight), kPixelsPerBand / pixelsPerOutputRow + 1,
                    [&](size_t first, size_t end) {
                      // Scratch buffers are made per band, so threads share none; each band writes
                      // only its own dst rows.
                      std::vector<uint16_t> columnSums(rowValues);
                      std::vector<uint32_t> sums(rowValues);
                      for (int oy = int(first); oy < int(end); ++oy) {
                        const int y0 = oy * fy, y1 = std::min(height, y0 + fy);
                        std::fill(sums.begin(), sums.end(), 0u);
                        for (int chunk = y0; chunk < y1; chunk += chunkRows) {
                          std::fill(columnSums.begin(), columnSums.end(), uint16_t(0));
                          for (int y = chunk; y < std::min(y1, chunk + chunkRows); ++y)
                            accumulate(columnSums.data(), src + size_t(y) * srcStride, rowValues);
                          for (size_t i = 0; i < rowValues; ++i) sums[i] += columnSums[i];
                        }
                        uint8_t* d = dst + size_t(oy) * dstStride;
                        const uint32_t rows = uint32_t(y1 - y0);
                        for (int ox = 0; ox < outWidth; ++ox) {
                          const int x0 = ox * fx, x1 = std::min(width, x0 + fx);
                          const uint32_t count = rows * uint32_t(x1 - x0);
                          for (int c = 0; c < Channels; ++c) {
                            uint32_t total = 0;
                            for (int x = x0; x < x1; ++x) total += sums[size_t(x) * Channels + c];
                            // Rounded mean over the block. Example: total 10 over count 4 gives
                            // (10 + 2) / 4 = 3.
                            d[ox * Channels + c] = uint8_t((total + count / 2) / count);
                          }
                        }
                      }
                    });
}

}  // namespace

const RowKernels& kernelsFor(base::CpuLevel level) {
#ifdef KL_GFX_X86
  // Hands the level and the three tables to base::forCpuLevel; without x86 every level gets the
  // portable table.
  return *base::forCpuLevel(level, &portable, &sse2, &avx2);
#else
  return *base::forCpuLevel(level, &portable, &portable, &portable);
#endif
}

// Asks base::cpuLevel on every call.
const RowKernels& rowKernels() { return kernelsFor(base::cpuLevel()); }

const RowKernels& portableKernels() { return portable; }

// Per-pixel coverage: a zero mask or zero source skips the pixel, a full mask works like
// overPortable, and a partial mask scales the source by the mask first.
void overMask(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned m = mask[i];
    const uint32_t s = src[i];
    if (m == 0 || s == 0) continue;
    if (m == 255)
      dst[i] = (s & 0xff) == 255 ? s : overPixel(dst[i], s);
    else
      dst[i] = overPixel(dst[i], mulPixel(s, m));
  }
}

void overlayMask(uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n) {
  for (int i = 0; i < n; ++i)
    if (mask[i]) dst[i] = overlayPixel(dst[i], mask[i] == 255 ? src[i] : mulPixel(src[i], mask[i]));
}

// With no mask, the whole row takes the uniform alpha. With a mask, each run's mask value is the
// alpha passed on, and the alpha argument is not used.
void blendRow(bool overlay, uint32_t* dst, const uint32_t* src, const uint8_t* mask, int n, unsigned alpha) {
  const RowKernels& k = rowKernels();
  if (!mask) {
    overlay ? k.overlayAlpha(dst, src, n, alpha) : k.overAlpha(dst, src, n, alpha);
    return;
  }
  // Long runs of one coverage value (the inside of a shape) go to the processor's kernels, the
  // rest (its edges) pixel by pixel.
  constexpr int kLongRun = 16;
  // Example: a mask of 0, 128, twenty 255s, 64 splits into runs of 1, 1, 20 and 1. Only the run of
  // 20 reaches the processor kernels, with alpha 255; the others go pixel by pixel.
  int i = 0;
  while (i < n) {
    int end = i + 1;
    while (end < n && mask[end] == mask[i]) ++end;
    const int length = end - i;
    // A long run of zeros reaches overAlpha or overlayAlpha with alpha 0 and returns at once.
    if (length >= kLongRun)
      overlay ? k.overlayAlpha(dst + i, src + i, length, mask[i])
              : k.overAlpha(dst + i, src + i, length, mask[i]);
    else
      overlay ? overlayMask(dst + i, src + i, mask + i, length)
              : overMask(dst + i, src + i, mask + i, length);
    i = end;
  }
}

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
    // luminance reads the premultiplied R, G and B bytes. An opaque source replaces the gray byte;
    // otherwise dst is scaled by 255 − A, added, and capped at 255.
    unsigned g = luminance(src[1], src[2], src[3]);
    dst[i] = a == 255 ? uint8_t(g) : uint8_t(std::min(255u, g + mul255(dst[i], 255 - a)));
  }
}

// Writes an opaque pixel with the gray byte in R, G and B.
void argbFromGray(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i, dst += 4) {
    dst[0] = 255;
    dst[1] = dst[2] = dst[3] = src[i];
  }
}

void grayFromArgb(uint8_t* dst, const uint8_t* src, int n) {
  // Drops alpha: the gray byte is the luminance of the premultiplied colour.
  for (int i = 0; i < n; ++i, src += 4) dst[i] = luminance(src[1], src[2], src[3]);
}

}  // namespace gfx::kernels
