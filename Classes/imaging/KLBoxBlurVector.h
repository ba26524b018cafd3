#pragma once

// The box blur kernels written once over a vector width: KLBoxBlurSSE2.cpp and KLBoxBlurAVX2.cpp each
// describe their registers in a small traits type and instantiate these loops with it. x86 only.
//
// A traits type Ops provides, all static inline:
//   V                      the register: 16-bit lanes for the sums, 8-bit lanes for loads and stores
//   Count                  a shift count, from shiftCount(uint32_t)
//   zero(), set16(short)   constants
//   load/store (aligned), loadu/storeu (unaligned) of one register
//   add16, sub16, mullo16, mulhiu16, shr1_16, shl16(V, Count), shr16(V, Count)
//   widenLo/widenHi(V)     the low and high bytes of each 128-bit lane, zero-extended to 16 bits
//   narrow(V lo, V hi)     the inverse of widenLo/widenHi: saturated back to bytes, lane by lane
//   loadWidened(p, V[2])   sizeof(V) bytes at p, zero-extended to 16 bits, in order
//   narrowInOrder(V, V)    the inverse of loadWidened: bytes in the order of the lanes
//   transpose32(V[])       a square tile of sizeof(V) / 4 rows of 32-bit samples
//
// Everything here is in an unnamed namespace: each kernel file gets its own copy, compiled for that
// file's instruction set (the AVX2 file includes this header with its target in force), so no inline
// function compiled for AVX2 can stand in for one of the SSE2 file's at link time. The including file
// includes this header's own includes first, before switching its target.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Classes/imaging/KLBoxBlurKernels.h"
#include "Classes/imaging/KLBoxBlurTranspose.h"

namespace klblur {
namespace {

// floor(T / F) in each 16-bit lane, as magicDivide computes it.
template <class Ops>
inline typename Ops::V divideByTotal(typename Ops::V T, typename Ops::V magic, typename Ops::Count shift) {
  typename Ops::V q = Ops::mulhiu16(T, magic);
  q = Ops::add16(q, Ops::shr1_16(Ops::sub16(T, q)));
  return Ops::shr16(q, shift);
}

// The constants of a pass in registers.
template <class Ops>
struct Weights {
  using V = typename Ops::V;
  explicit Weights(const Setup& s)
      : lead(Ops::set16(static_cast<short>(s.E))),
        trail(Ops::set16(static_cast<short>(s.f - s.E))),
        magic(Ops::set16(static_cast<short>(s.magic))),
        fShift(Ops::shiftCount(s.fShift)),
        magicShift(Ops::shiftCount(s.magicShift)) {}
  V lead, trail, magic;
  typename Ops::Count fShift, magicShift;

  // One output of the running sums M: (M + E lead - (f - E) trail) / F; then M += f (lead - trail).
  V step(V& M, V l, V t) const {
    const V T = Ops::sub16(Ops::add16(M, Ops::mullo16(l, lead)), Ops::mullo16(t, trail));
    M = Ops::add16(M, Ops::shl16(Ops::sub16(l, t), fShift));
    return divideByTotal<Ops>(T, magic, magicShift);
  }
};

// A block step is kRegs registers; each register's bytes widen to two registers of 16-bit sums (in
// AVX2 the widening and the narrowing both work within 128-bit lanes, so the bytes come back in order).
template <class Ops, bool kFullStep>
void blurSteps(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  using V = typename Ops::V;
  constexpr int kRegs = static_cast<int>(kBlockStepBytes / sizeof(V));
  const V zero = Ops::zero();
  const Weights<Ops> w(s);
  const size_t span = 2 * size_t{s.z} + 2;

  V M[2 * kRegs];
  for (V& m : M) m = zero;
  for (size_t i = 0; i < span; ++i) {
    for (int h = 0; h < kRegs; ++h) {
      const V v = Ops::load(in + i * kBlockStepBytes + sizeof(V) * h);
      M[2 * h] = Ops::add16(M[2 * h], Ops::widenLo(v));
      M[2 * h + 1] = Ops::add16(M[2 * h + 1], Ops::widenHi(v));
    }
  }
  for (V& m : M) m = Ops::shl16(m, w.fShift);

  for (size_t x = 0; x < n; ++x) {
    const uint8_t* trail = in + x * kBlockStepBytes;
    const uint8_t* lead = trail + span * kBlockStepBytes;
    V result[kRegs];
    for (int h = 0; h < kRegs; ++h) {
      const V t = Ops::load(trail + sizeof(V) * h);
      const V l = Ops::load(lead + sizeof(V) * h);
      const V lo = w.step(M[2 * h], Ops::widenLo(l), Ops::widenLo(t));
      const V hi = w.step(M[2 * h + 1], Ops::widenHi(l), Ops::widenHi(t));
      result[h] = Ops::narrow(lo, hi);
    }
    uint8_t* o = out + x * outStride;
    if constexpr (kFullStep) {
      for (int h = 0; h < kRegs; ++h) Ops::storeu(o + sizeof(V) * h, result[h]);
    } else {
      alignas(sizeof(V)) uint8_t step[kBlockStepBytes];
      for (int h = 0; h < kRegs; ++h) Ops::store(step + sizeof(V) * h, result[h]);
      std::memcpy(o, step, outBytes);
    }
  }
}

template <class Ops>
void blurBlock(const uint8_t* in, size_t n, const Setup& s, uint8_t* out, size_t outStride, size_t outBytes) {
  if (outBytes == kBlockStepBytes)
    blurSteps<Ops, true>(in, n, s, out, outStride, outBytes);
  else
    blurSteps<Ops, false>(in, n, s, out, outStride, outBytes);
}

// The tiles that gather and scatter move between rows and block steps: kSide rows of kSide samples,
// one register per row, turned over by transpose. Pixels fill the widest register; bytes go 16 x 16
// in 128-bit registers at every width.
template <class Ops>
struct PixelTile {
  using V = typename Ops::V;
  static constexpr unsigned kSampleBytes = 4;
  static constexpr size_t kSide = sizeof(V) / 4;
  static V load(const uint8_t* p) { return Ops::load(p); }
  static V loadu(const uint8_t* p) { return Ops::loadu(p); }
  static void store(uint8_t* p, V v) { Ops::store(p, v); }
  static void storeu(uint8_t* p, V v) { Ops::storeu(p, v); }
  static void transpose(V* rows) { Ops::transpose32(rows); }
};

struct ByteTile {
  using V = __m128i;
  static constexpr unsigned kSampleBytes = 1;
  static constexpr size_t kSide = 16;
  static V load(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
  static V loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void store(uint8_t* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
  static void storeu(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static void transpose(V* rows) { transpose16x8(rows); }
};

// Moves `rows` rows of n samples between rows rowStride apart and block steps: from the rows into the
// block (gather) or back (scatter). Whole tiles go through registers, one register per row of the
// rows or per step of the block; what is left over at the ends of the rows and below the last whole
// tile goes sample by sample.
template <class Tile, bool kGather>
void moveTiles(const uint8_t* from, uint8_t* to, size_t rowStride, size_t n, size_t rows) {
  constexpr size_t kSide = Tile::kSide;
  constexpr size_t kSample = Tile::kSampleBytes;
  // Where row r, sample x is: r * row + x * sample, on either side.
  const size_t fromRow = kGather ? rowStride : kSample, fromSample = kGather ? kSample : kBlockStepBytes;
  const size_t toRow = kGather ? kSample : rowStride, toSample = kGather ? kBlockStepBytes : kSample;
  // The registers of a tile: rows of the rows, steps of the block.
  const size_t fromRegister = kGather ? fromRow : fromSample, toRegister = kGather ? toSample : toRow;
  const size_t fullGroups = rows / kSide;
  const size_t tiledSamples = n / kSide * kSide;
  for (size_t g = 0; g < fullGroups; ++g) {
    for (size_t x = 0; x < tiledSamples; x += kSide) {
      const uint8_t* at = from + g * kSide * fromRow + x * fromSample;
      uint8_t* dst = to + g * kSide * toRow + x * toSample;
      typename Tile::V a[kSide];
      for (size_t i = 0; i < kSide; ++i) {  // the block's steps are aligned, rows need not be
        if constexpr (kGather)
          a[i] = Tile::loadu(at + i * fromRegister);
        else
          a[i] = Tile::load(at + i * fromRegister);
      }
      Tile::transpose(a);
      for (size_t i = 0; i < kSide; ++i) {
        if constexpr (kGather)
          Tile::store(dst + i * toRegister, a[i]);
        else
          Tile::storeu(dst + i * toRegister, a[i]);
      }
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    const size_t first = r < fullGroups * kSide ? tiledSamples : 0;
    for (size_t x = first; x < n; ++x)
      std::memcpy(to + r * toRow + x * toSample, from + r * fromRow + x * fromSample, kSample);
  }
}

template <class Ops>
void gatherBlock(const uint8_t* source, size_t sourceStride, size_t n, size_t rows, unsigned sampleBytes,
                 uint8_t* block, size_t pad) {
  uint8_t* const first = block + pad * kBlockStepBytes;
  if (sampleBytes == 4)
    moveTiles<PixelTile<Ops>, true>(source, first, sourceStride, n, rows);
  else
    moveTiles<ByteTile, true>(source, first, sourceStride, n, rows);
}

template <class Ops>
void scatterBlock(const uint8_t* block, size_t n, size_t rows, unsigned sampleBytes, uint8_t* dest,
                  size_t destStride) {
  if (sampleBytes == 4)
    moveTiles<PixelTile<Ops>, false>(block, dest, destStride, n, rows);
  else
    moveTiles<ByteTile, false>(block, dest, destStride, n, rows);
}

// One register of the 16-bit sums down columns: the output of lead and trail, and the sums moved on.
template <class Ops>
inline typename Ops::V columnStep(const Weights<Ops>& w, uint16_t* sums, typename Ops::V l,
                                  typename Ops::V t) {
  uint8_t* at = reinterpret_cast<uint8_t*>(sums);
  typename Ops::V M = Ops::loadu(at);
  const typename Ops::V q = w.step(M, l, t);
  Ops::storeu(at, M);
  return q;
}

// Two registers of sums per round; the bytes past the last whole round go one at a time.
template <class Ops>
void columnSums(const uint8_t* lead, const uint8_t* trail, uint16_t* sums, uint8_t* out, size_t bytes,
                const Setup& s) {
  using V = typename Ops::V;
  constexpr size_t kLanes = sizeof(V) / 2;
  const Weights<Ops> w(s);
  size_t i = 0;
  for (; i + 2 * kLanes <= bytes; i += 2 * kLanes) {
    V l[2], t[2];
    Ops::loadWidened(lead + i, l);
    Ops::loadWidened(trail + i, t);
    const V lo = columnStep(w, sums + i, l[0], t[0]);
    const V hi = columnStep(w, sums + i + kLanes, l[1], t[1]);
    Ops::storeu(out + i, Ops::narrowInOrder(lo, hi));
  }
  const uint32_t trailScalar = s.f - s.E;
  for (; i < bytes; ++i) {
    const uint32_t M = sums[i];
    const uint32_t T = M + s.E * lead[i] - trailScalar * trail[i];
    out[i] = static_cast<uint8_t>(magicDivide(T, s));
    sums[i] = static_cast<uint16_t>(M + s.f * (static_cast<uint32_t>(lead[i]) - trail[i]));
  }
}

}  // namespace
}  // namespace klblur
