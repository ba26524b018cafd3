#include <cstdint>

#include "Classes/imaging/KLLookupTable.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// From here to the end of the stretch, compiled for AVX-512 and only called at its level.
#include "Classes/imaging/KLAVX512TargetBegin.h"

namespace klpixels {
namespace {

// The table in four registers: each two-register permute looks up the low seven bits of 64 bytes in
// one half of the table, and bit 7 of each byte picks the half.
class Table {
 public:
  Table(const uint8_t table[256], bool keepAlpha)
      : low0_(_mm512_loadu_si512(table)),
        low1_(_mm512_loadu_si512(table + 64)),
        high0_(_mm512_loadu_si512(table + 128)),
        high1_(_mm512_loadu_si512(table + 192)),
        // 64 bytes from the start of a row are 16 whole pixels: byte 0 of each is alpha.
        kept_(keepAlpha ? 0x1111111111111111ull : 0) {}

  __m512i map(__m512i bytes) const {
    const __m512i low = _mm512_permutex2var_epi8(low0_, bytes, low1_);
    const __m512i high = _mm512_permutex2var_epi8(high0_, bytes, high1_);
    const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
    return _mm512_mask_blend_epi8(kept_, mapped, bytes);
  }

 private:
  __m512i low0_, low1_, high0_, high1_;
  __mmask64 kept_;
};

// n bytes from `in` to `out` (the same bytes or apart).
void lookupBytes(const Table& lookup, const uint8_t* in, uint8_t* out, size_t n) {
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m512i a = _mm512_loadu_si512(in + i), b = _mm512_loadu_si512(in + i + 64);
    _mm512_storeu_si512(out + i, lookup.map(a));
    _mm512_storeu_si512(out + i + 64, lookup.map(b));
  }
  for (; i < n; i += 64) {
    // The last bytes through a mask: nothing past them is read or written.
    const size_t left = n - i;
    const __mmask64 inside = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(inside, in + i);
    _mm512_mask_storeu_epi8(out + i, inside, lookup.map(v));
  }
}

void lookupRows(const KLPixelBuffer& pixels, const uint8_t table[256]) {
  const Table lookup(table, pixels.bytesPerPixel == 4);
  for (size_t y = 0; y < pixels.height; ++y)
    lookupBytes(lookup, pixels.row(y), pixels.row(y), pixels.rowBytes());
}

void lookupBytesApart(const uint8_t* in, uint8_t* out, size_t n, const uint8_t table[256]) {
  lookupBytes(Table(table, false), in, out, n);
}

}  // namespace
}  // namespace klpixels

#include "Classes/imaging/KLAVX512TargetEnd.h"

namespace klpixels {

void applyLookupTableAvx512(const KLPixelBuffer& pixels, const uint8_t table[256]) {
  lookupRows(pixels, table);
}

LookupTableFn lookupTableFor(base::CpuLevel level) {
  return base::forCpuLevel<LookupTableFn>(level, nullptr, nullptr, nullptr, applyLookupTableAvx512);
}

LookupBytesFn lookupBytesFor(base::CpuLevel level) {
  return base::forCpuLevel<LookupBytesFn>(level, nullptr, nullptr, nullptr, lookupBytesApart);
}

}  // namespace klpixels

#else

namespace klpixels {

LookupTableFn lookupTableFor(base::CpuLevel) { return nullptr; }

LookupBytesFn lookupBytesFor(base::CpuLevel) { return nullptr; }

}  // namespace klpixels

#endif  // x86
