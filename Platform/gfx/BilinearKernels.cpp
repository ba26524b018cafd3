#include "Platform/gfx/BilinearKernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KL_GFX_X86 1
#endif

// Each output pixel is the four source pixels around its position, weighted with 7-bit fractions:
// with (u, v) the position less half a pixel, i = floor(u), j = floor(v), fx and fy the 7 bits below
// the binary point of u and v,
//
//   column k: c(k, j) × (128 − fy) + c(k, j + 1) × fy        (k = i and i + 1; fits 16 bits)
//   result:   (column i × (128 − fx) + column i + 1 × fx) >> 14
//
// for each of the four bytes alike. The vector versions work in that order too; this is pixman's
// bilinear filter (its weights, its truncation), so the bytes are pixman's. Positions outside the
// picture take the nearest edge pixel.

namespace gfx::kernels::detail {
namespace {

inline uint32_t samplePixel(const BilinearSource& s, int32_t x, int32_t y) {
  const int32_t u = x - 0x8000, v = y - 0x8000;
  const unsigned fx = unsigned(u >> 9) & 0x7f, fy = unsigned(v >> 9) & 0x7f;
  const int i = u >> 16, j = v >> 16;
  const int maxX = s.width - 1, maxY = s.height - 1;
  const uint8_t* top = s.data + size_t(std::clamp(j, 0, maxY)) * s.stride;
  const uint8_t* bottom = s.data + size_t(std::clamp(j + 1, 0, maxY)) * s.stride;
  const size_t left = size_t(std::clamp(i, 0, maxX)) * 4, right = size_t(std::clamp(i + 1, 0, maxX)) * 4;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const unsigned l = top[left + c] * (128 - fy) + bottom[left + c] * fy;
    const unsigned r = top[right + c] * (128 - fy) + bottom[right + c] * fy;
    out |= ((l * (128 - fx) + r * fx) >> 14) << (8 * c);
  }
  return out;
}

}  // namespace

void bilinearPortable(const BilinearSource& source, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                      uint32_t* out) {
  for (int i = 0; i < n; ++i, x += dx, y += dy) out[i] = samplePixel(source, x, y);
}

// At half size every position falls half way between four pixels: fx = fy = 64, so the filter is
// (64 (t + b) × 64 + 64 (t' + b') × 64) >> 14, the sum of the four >> 2.
void halvePortable(const BilinearSource& s, int x, int y, int n, uint32_t* out) {
  const int maxX = s.width - 1, maxY = s.height - 1;
  const uint8_t* top = s.data + size_t(std::clamp(y, 0, maxY)) * s.stride;
  const uint8_t* bottom = s.data + size_t(std::clamp(y + 1, 0, maxY)) * s.stride;
  for (int k = 0; k < n; ++k) {
    const size_t left = size_t(std::clamp(x + 2 * k, 0, maxX)) * 4;
    const size_t right = size_t(std::clamp(x + 2 * k + 1, 0, maxX)) * 4;
    uint32_t value = 0;
    for (int c = 0; c < 4; ++c)
      value |=
          uint32_t(top[left + c] + top[right + c] + bottom[left + c] + bottom[right + c]) >> 2 << (8 * c);
    out[k] = value;
  }
}

#ifdef KL_GFX_X86

void halveSse2(const BilinearSource& s, int x, int y, int n, uint32_t* out) {
  // Inside the picture both source rows and columns x .. x + 2n - 1 exist without repeating edges.
  int first = 0;  // output pixels before `first` and from `end` on touch an edge
  while (first < n && x + 2 * first < 0) ++first;
  int end = std::max(first, std::min(n, (s.width - x) / 2));
  if (y < 0 || y + 1 > s.height - 1) first = end = n;
  halvePortable(s, x, y, first, out);
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* top = s.data + size_t(std::max(y, 0)) * s.stride;
  const uint8_t* bottom = top + s.stride;
  int k = first;
  for (; k + 4 <= end; k += 4) {
    const size_t at = size_t(x + 2 * k) * 4;
    __m128i sums[2];
    for (int half = 0; half < 2; ++half) {  // four source pixels, two output pixels, per half
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at + 16 * half));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at + 16 * half));
      const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
      sums[half] =
          _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high)), 2);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(sums[0], sums[1]));
  }
  halvePortable(s, x + 2 * k, y, n - k, out + k);
}

namespace {

// Two pixels A and B: `top` holds the bytes of A's top-left and top-right source pixels, then B's;
// `bottom` the pixels below them. wyA, wyB: fy in every 16-bit lane; wxA, wxB: (128 − fx, fx) in
// every 32-bit lane. The low 8 bytes of the result are A and B.
inline __m128i interpolate2Sse2(__m128i top, __m128i bottom, __m128i wyA, __m128i wyB, __m128i wxA,
                                __m128i wxB) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  auto vertical = [&](__m128i t, __m128i b, __m128i wy) {
    return _mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(c128, wy)), _mm_mullo_epi16(b, wy));
  };
  // Columns as (left, right) pairs of 16-bit lanes, one madd per pixel.
  auto horizontal = [](__m128i v, __m128i wx) {
    return _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v)), wx), 14);
  };
  const __m128i a = vertical(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero), wyA);
  const __m128i b = vertical(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero), wyB);
  return _mm_packus_epi16(_mm_packs_epi32(horizontal(a, wxA), horizontal(b, wxB)), zero);
}

// The next output row mostly reads what this one read, one source row further down (turns by less
// than an eighth): the row below the pair at `offset`, asked for now, arrives in time for it. Without
// this, every source row is fetched from memory while the loop waits.
inline void prefetchNextRow(const BilinearSource& s, ptrdiff_t offset) {
  _mm_prefetch(reinterpret_cast<const char*>(s.data + offset + 2 * s.stride), _MM_HINT_T0);
}

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

void bilinearSse2(const BilinearSource& s, int32_t x, int32_t y, int32_t dx, int32_t dy, int n,
                  uint32_t* out) {
  // start + k × step − half a pixel, k = 0 .. 3
  auto lanes = [](int32_t start, int32_t step) {
    return _mm_setr_epi32(start - 0x8000, start + step - 0x8000, start + 2 * step - 0x8000,
                          start + 3 * step - 0x8000);
  };
  const __m128i lastX = _mm_set1_epi32(s.width - 1), lastY = _mm_set1_epi32(s.height - 1);
  const __m128i minusOne = _mm_set1_epi32(-1), sevenBits = _mm_set1_epi32(0x7f), c128 = _mm_set1_epi32(128);
  int i = 0;
  for (; i + 4 <= n; i += 4, x += 4 * dx, y += 4 * dy) {
    const __m128i u = lanes(x, dx), v = lanes(y, dy);
    const __m128i columns = _mm_srai_epi32(u, 16), rows = _mm_srai_epi32(v, 16);
    // All four pixels and their right and lower neighbours inside the picture?
    const __m128i inside =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(columns, minusOne), _mm_cmplt_epi32(columns, lastX)),
                      _mm_and_si128(_mm_cmpgt_epi32(rows, minusOne), _mm_cmplt_epi32(rows, lastY)));
    if (_mm_movemask_epi8(inside) != 0xffff) {
      bilinearPortable(s, x, y, dx, dy, 4, out + i);  // at the picture's edges
      continue;
    }
    const __m128i fx = _mm_and_si128(_mm_srli_epi32(u, 9), sevenBits);
    const __m128i fy = _mm_and_si128(_mm_srli_epi32(v, 9), sevenBits);
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(c128, fx), _mm_slli_epi32(fx, 16));
    const __m128i wy = _mm_or_si128(fy, _mm_slli_epi32(fy, 16));
    alignas(16) int32_t column[4], row[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(column), columns);
    _mm_store_si128(reinterpret_cast<__m128i*>(row), rows);
    const uint8_t* p[4];
    for (int k = 0; k < 4; ++k) {
      p[k] = s.data + size_t(row[k]) * s.stride + size_t(column[k]) * 4;
      prefetchNextRow(s, p[k] - s.data);
    }
    const __m128i first = interpolate2Sse2(_mm_unpacklo_epi64(load8(p[0]), load8(p[1])),
                                           _mm_unpacklo_epi64(load8(p[0] + s.stride), load8(p[1] + s.stride)),
                                           _mm_shuffle_epi32(wy, 0x00), _mm_shuffle_epi32(wy, 0x55),
                                           _mm_shuffle_epi32(wx, 0x00), _mm_shuffle_epi32(wx, 0x55));
    const __m128i second = interpolate2Sse2(
        _mm_unpacklo_epi64(load8(p[2]), load8(p[3])),
        _mm_unpacklo_epi64(load8(p[2] + s.stride), load8(p[3] + s.stride)), _mm_shuffle_epi32(wy, 0xaa),
        _mm_shuffle_epi32(wy, 0xff), _mm_shuffle_epi32(wx, 0xaa), _mm_shuffle_epi32(wx, 0xff));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(first, second));
  }
  bilinearPortable(s, x, y, dx, dy, n - i, out + i);
}

// ---- AVX2: eight pixels at a time, their source pairs fetched with gathers.

namespace {

__attribute__((target("avx2"))) inline __m256i vertical8Avx2(__m256i top, __m256i bottom, __m256i wy) {
  const __m256i c128 = _mm256_set1_epi16(128);
  return _mm256_add_epi16(_mm256_mullo_epi16(top, _mm256_sub_epi16(c128, wy)),
                          _mm256_mullo_epi16(bottom, wy));
}

__attribute__((target("avx2"))) inline __m256i horizontal8Avx2(__m256i v, __m256i wx) {
  return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, _mm256_unpackhi_epi64(v, v)), wx), 14);
}

// The 8 bytes at base + offset[k], k = 0 .. 3.
__attribute__((target("avx2"))) inline __m256i pairs4Avx2(const uint8_t* base, const int32_t* offset) {
  auto at = [&](int k) {
    long long v;
    std::memcpy(&v, base + offset[k], 8);
    return v;
  };
  return _mm256_setr_epi64x(at(0), at(1), at(2), at(3));
}

// Two pixels, one per half: their source pairs above and below as 16-bit lanes, and the weights of
// the pixels `pick` names, taken from wx and wy (one pixel per 32-bit lane, as in bilinearSse2). The
// four bytes of each pixel come out in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i interpolate2Avx2(__m256i top, __m256i bottom, __m256i wx,
                                                                __m256i wy, __m256i pick) {
  return horizontal8Avx2(vertical8Avx2(top, bottom, _mm256_permutevar8x32_epi32(wy, pick)),
                         _mm256_permutevar8x32_epi32(wx, pick));
}

}  // namespace

__attribute__((target("avx2"))) void bilinearAvx2(const BilinearSource& s, int32_t x, int32_t y, int32_t dx,
                                                  int32_t dy, int n, uint32_t* out) {
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lastX = _mm256_set1_epi32(s.width - 1), lastY = _mm256_set1_epi32(s.height - 1);
  const __m256i minusOne = _mm256_set1_epi32(-1), sevenBits = _mm256_set1_epi32(0x7f);
  const __m256i c128 = _mm256_set1_epi32(128), stride = _mm256_set1_epi32(int32_t(s.stride));
  const __m256i zero = _mm256_setzero_si256();
  // Which pixels' weights each half of a register of two pixels needs: 0 | 2, 1 | 3, 4 | 6, 5 | 7.
  const __m256i pick02 = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2),
                pick13 = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i pick46 = _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6),
                pick57 = _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7);
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  int i = 0;
  for (; i + 8 <= n; i += 8, x += 8 * dx, y += 8 * dy) {
    const __m256i u =
        _mm256_add_epi32(_mm256_set1_epi32(x - 0x8000), _mm256_mullo_epi32(steps, _mm256_set1_epi32(dx)));
    const __m256i v =
        _mm256_add_epi32(_mm256_set1_epi32(y - 0x8000), _mm256_mullo_epi32(steps, _mm256_set1_epi32(dy)));
    const __m256i columns = _mm256_srai_epi32(u, 16), rows = _mm256_srai_epi32(v, 16);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(columns, minusOne), _mm256_cmpgt_epi32(lastX, columns)),
        _mm256_and_si256(_mm256_cmpgt_epi32(rows, minusOne), _mm256_cmpgt_epi32(lastY, rows)));
    if (_mm256_movemask_epi8(inside) != -1) {
      bilinearPortable(s, x, y, dx, dy, 8, out + i);  // at the picture's edges
      continue;
    }
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(u, 9), sevenBits);
    const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(v, 9), sevenBits);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(c128, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
    const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(rows, stride), _mm256_slli_epi32(columns, 2));
    // Each 64-bit load brings a pixel and its right neighbour: pixels 0 1 | 2 3, then 4 5 | 6 7.
    // (Loads one by one: gathers are slower on processors with the gather-sampling fix.)
    alignas(32) int32_t offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset), offsets);
    for (int k = 0; k < 8; ++k) prefetchNextRow(s, offset[k]);
    const __m256i top03 = pairs4Avx2(s.data, offset), bottom03 = pairs4Avx2(s.data + s.stride, offset);
    const __m256i top47 = pairs4Avx2(s.data, offset + 4),
                  bottom47 = pairs4Avx2(s.data + s.stride, offset + 4);
    const __m256i top03Low = _mm256_unpacklo_epi8(top03, zero), top03High = _mm256_unpackhi_epi8(top03, zero);
    const __m256i bottom03Low = _mm256_unpacklo_epi8(bottom03, zero),
                  bottom03High = _mm256_unpackhi_epi8(bottom03, zero);
    const __m256i top47Low = _mm256_unpacklo_epi8(top47, zero), top47High = _mm256_unpackhi_epi8(top47, zero);
    const __m256i bottom47Low = _mm256_unpacklo_epi8(bottom47, zero),
                  bottom47High = _mm256_unpackhi_epi8(bottom47, zero);
    const __m256i p0123 = _mm256_packs_epi32(interpolate2Avx2(top03Low, bottom03Low, wx, wy, pick02),
                                             interpolate2Avx2(top03High, bottom03High, wx, wy, pick13));
    const __m256i p4567 = _mm256_packs_epi32(interpolate2Avx2(top47Low, bottom47Low, wx, wy, pick46),
                                             interpolate2Avx2(top47High, bottom47High, wx, wy, pick57));
    // Packing works within halves: 0 1 4 5 | 2 3 6 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p0123, p4567), order));
  }
  bilinearSse2(s, x, y, dx, dy, n - i, out + i);
}

#endif

}  // namespace gfx::kernels::detail
