#include "Platform/gfx/Painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/base/ParallelBands.h"
#include "Platform/gfx/PixelKernels.h"

namespace gfx::detail {
namespace {

uint8_t alphaByte(float alpha) {
  if (!(alpha > 0)) return 0;
  return uint8_t(std::lround(std::min(alpha, 1.0f) * 255.0f));
}

bool directlyUsable(const uint8_t* data, size_t stride) {
  return (reinterpret_cast<uintptr_t>(data) & 3) == 0 && stride % 4 == 0;
}

// Values within a hair of a whole number become that number, so that transforms built from
// rotations by quarter turns and from float sums map pixel centres exactly.
double snap(double v, double tolerance) {
  double r = std::round(v);
  return std::fabs(v - r) <= tolerance ? r : v;
}

// The transform in pixman's 16.16 fixed point; false when it does not fit.
bool fixedTransform(const Affine& m, pixman_transform_t& fixed) {
  pixman_f_transform f;
  f.m[0][0] = m.a;
  f.m[0][1] = m.c;
  f.m[0][2] = m.tx;
  f.m[1][0] = m.b;
  f.m[1][1] = m.d;
  f.m[1][2] = m.ty;
  f.m[2][0] = 0;
  f.m[2][1] = 0;
  f.m[2][2] = 1;
  return pixman_transform_from_pixman_f_transform(&fixed, &f);
}

pixman_color_t pixmanColor(uint32_t premultiplied) {
  auto wide = [&](int i) { return uint16_t(((premultiplied >> (8 * i)) & 0xff) * 257); };
  return {wide(1), wide(2), wide(3), wide(0)};
}

// The pixels of an image under a transform that maps device pixel centres exactly onto pixel
// centres (quarter turns and mirrors at whole-pixel offsets): rows [y0, y0 + rows) of the region,
// into `out` (rows `outStride` pixels apart). Walks the region in small tiles so that the image
// rows it reads, down a column after a quarter turn, stay in the cache.
void gatherExact(const Image& image, const Affine& m, const IntRect& region, int y0, int rows, uint32_t* out,
                 size_t outStride) {
  const int du = int(m.a), dv = int(m.b);
  const int w = region.width();
  const int maxU = image.width() - 1, maxV = image.height() - 1;
  constexpr int kTile = 32;
  for (int ty = 0; ty < rows; ty += kTile) {
    for (int tx = 0; tx < w; tx += kTile) {
      const int tileWidth = std::min(kTile, w - tx);
      for (int y = ty; y < std::min(ty + kTile, rows); ++y) {
        const double cx = region.x0 + tx + 0.5, cy = region.y0 + y0 + y + 0.5;
        int u = int(std::floor(m.a * cx + m.c * cy + m.tx));
        int v = int(std::floor(m.b * cx + m.d * cy + m.ty));
        uint32_t* o = out + size_t(y) * outStride + tx;
        for (int i = 0; i < tileWidth; ++i, u += du, v += dv) {
          const uint8_t* p = image.row(std::clamp(v, 0, maxV)) + size_t(std::clamp(u, 0, maxU)) * 4;
          std::memcpy(o + i, p, 4);
        }
      }
    }
  }
}

// The fixed-point transform pixman would sample `paint` with, in `fixed`, when our bilinear row loop
// takes the paint: a 32-bit picture turned or sheared (pixman's own loops are quicker for scalings),
// under 2 GB, and every position the region samples well inside 32-bit fixed point.
bool ownSampling(const Paint& paint, const IntRect& region, pixman_transform_t& fixed) {
  const Image& image = *paint.image;
  const Affine& m = paint.deviceToImage;
  if (paint.exact || image.format() != PixelFormat::Argb32 || (m.b == 0 && m.c == 0)) return false;
  if (double(image.stride()) * image.height() >= 2147483648.0) return false;
  constexpr double kLimit = 30000;  // pixels; 32-bit 16.16 positions reach 32768
  for (const int x : {region.x0, region.x1})
    for (const int y : {region.y0, region.y1}) {
      double u, v;
      m.apply(x, y, u, v);
      if (!(std::fabs(u) < kLimit && std::fabs(v) < kLimit)) return false;
    }
  return fixedTransform(m, fixed);
}

// True when `paint` draws a 32-bit picture at exactly half its size from whole-pixel offsets: then
// every position pixman's filter samples lies half way between four pixels, and our halving loop gives
// its bytes.
bool halving(const Paint& paint, const IntRect& region) {
  const Affine& m = paint.deviceToImage;
  constexpr double kLimit = 1 << 28;  // source columns 2x + tx stay well inside int
  return !paint.exact && paint.image->format() == PixelFormat::Argb32 && m.a == 2 && m.d == 2 && m.b == 0 &&
         m.c == 0 && m.tx == std::round(m.tx) && m.ty == std::round(m.ty) && std::fabs(m.tx) < kLimit &&
         std::fabs(m.ty) < kLimit && std::abs(region.x0) < kLimit && std::abs(region.x1) < kLimit &&
         std::abs(region.y0) < kLimit && std::abs(region.y1) < kLimit;
}

class Painter {
 public:
  Painter(uint8_t* data, int width, int height, size_t stride, PixelFormat format)
      : data_(data), width_(width), height_(height), stride_(stride), format_(format) {}

  void paint(const Paint& paint, const Coverage& shape, const Clip& clip, float alpha, BlendMode mode) {
    IntRect region = shape.bounds.intersection(clip.bounds).intersection({0, 0, width_, height_});
    if (region.isEmpty()) return;
    const bool clearing = paint.kind == Paint::Kind::Clear;
    const unsigned alpha8 = clearing ? 255 : alphaByte(alpha);
    if (alpha8 == 0) return;
    if (!inBands(paint)) {
      Scratch scratch;
      paintRows(region, paint, shape, clip, alpha8, mode, scratch);
      return;
    }
    // Every pixel's bytes depend on that pixel's row only, so the rows go in bands to the shared
    // threads, and each band in chunks of rows small enough that a chunk's coverage and samples stay
    // in the cache.
    const int w = region.width();
    const int chunkRows = std::max(1, kChunkPixels / w);
    base::forEachBand(size_t(region.height()), kPixelsPerBand / size_t(w) + 1, [&](size_t first, size_t end) {
      Scratch scratch;
      const int bandEnd = region.y0 + int(end);
      for (int y = region.y0 + int(first); y < bandEnd; y += chunkRows)
        paintRows({region.x0, y, region.x1, std::min(y + chunkRows, bandEnd)}, paint, shape, clip, alpha8,
                  mode, scratch);
    });
  }

 private:
  // Rows of a band that enough pixels make worth a thread, and of a chunk that stays in the cache.
  static constexpr size_t kPixelsPerBand = size_t{1} << 16;
  static constexpr int kChunkPixels = 16384;

  // Working memory of one band, kept from chunk to chunk.
  struct Scratch {
    std::vector<uint8_t> mask, alignedMask, gray;
    std::vector<uint32_t> strip;
    raster::ScanWorkRef scan;
  };

  // Bands need sources that every chunk reads as they are: pictures that pixman (where it still
  // paints) can take without a copy, and no shared pixman source (gradients), whose first use
  // prepares it. The pixman reference (our paths off) stays whole.
  static bool inBands(const Paint& paint) {
    if (!kernels::fastPathsEnabled() || paint.kind == Paint::Kind::Pixman) return false;
    if (!paint.image) return true;
    return paint.image->format() == PixelFormat::Argb32 &&
           directlyUsable(paint.image->data(), paint.image->stride());
  }

  void paintRows(const IntRect& region, const Paint& paint, const Coverage& shape, const Clip& clip,
                 unsigned alpha8, BlendMode mode, Scratch& scratch) {
    // One coverage byte per pixel of the region: shape × clip × alpha; the shape's own bytes when that
    // is all.
    std::vector<uint8_t>& mask = scratch.mask;
    size_t maskStride = align4(size_t(region.width()));
    const bool masked = !shape.isFull() || clip.mask;
    const uint8_t* maskData = masked ? mask.data() : nullptr;
    if (masked && !clip.mask && alpha8 == 255 && !shape.scanner) {
      maskStride = size_t(shape.bounds.width());
      maskData =
          &shape.alpha[size_t(region.y0 - shape.bounds.y0) * maskStride + (region.x0 - shape.bounds.x0)];
    } else if (masked) {
      mask.assign(maskStride * region.height(), 0);
      const int w = region.width();
      if (shape.scanner)
        shape.scanner->rows(region.y0, region.y1, region.x0, region.x1, mask.data(), maskStride,
                            scratch.scan);
      for (int y = region.y0; y < region.y1; ++y) {
        uint8_t* m = mask.data() + size_t(y - region.y0) * maskStride;
        if (shape.isFull())
          std::memset(m, 255, size_t(w));
        else if (!shape.scanner)  // a scanner's rows are made above
          std::memcpy(
              m,
              &shape
                   .alpha[size_t(y - shape.bounds.y0) * shape.bounds.width() + (region.x0 - shape.bounds.x0)],
              size_t(w));
        if (clip.mask) {
          const uint8_t* c =
              &(*clip.mask)[size_t(y - clip.bounds.y0) * clip.bounds.width() + (region.x0 - clip.bounds.x0)];
          for (int x = 0; x < w; ++x) m[x] = uint8_t(kernels::mul255(m[x], c[x]));
        }
        if (alpha8 < 255)
          for (int x = 0; x < w; ++x) m[x] = uint8_t(kernels::mul255(m[x], alpha8));
      }
      maskData = mask.data();
    }

    if (format_ == PixelFormat::Argb32) {
      composite(data_ + size_t(region.y0) * stride_ + size_t(region.x0) * 4, stride_, region, paint, maskData,
                maskStride, alpha8, mode, scratch);
      return;
    }
    // Gray: the region as opaque colour pixels, painted, and turned back into gray.
    if (grayFastPath(region, paint, maskData, alpha8, mode)) return;
    const size_t tempStride = size_t(region.width()) * 4;
    std::vector<uint8_t>& temp = scratch.gray;
    temp.resize(tempStride * region.height());
    for (int y = region.y0; y < region.y1; ++y)
      kernels::argbFromGray(temp.data() + size_t(y - region.y0) * tempStride,
                            data_ + size_t(y) * stride_ + region.x0, region.width());
    composite(temp.data(), tempStride, region, paint, maskData, maskStride, alpha8, mode, scratch);
    for (int y = region.y0; y < region.y1; ++y)
      kernels::grayFromArgb(data_ + size_t(y) * stride_ + region.x0,
                            temp.data() + size_t(y - region.y0) * tempStride, region.width());
  }

  bool grayFastPath(const IntRect& region, const Paint& paint, const uint8_t* mask, unsigned alpha8,
                    BlendMode mode) {
    if (!kernels::fastPathsEnabled() || mask || alpha8 != 255 || mode != BlendMode::Normal) return false;
    if (paint.kind == Paint::Kind::Solid && (paint.pixel & 0xff) == 255) {
      uint8_t level = kernels::luminance(uint8_t(paint.pixel >> 8), uint8_t(paint.pixel >> 16),
                                         uint8_t(paint.pixel >> 24));
      for (int y = region.y0; y < region.y1; ++y)
        std::memset(data_ + size_t(y) * stride_ + region.x0, level, size_t(region.width()));
      return true;
    }
    if (paint.kind == Paint::Kind::PlacedImage && paint.image->format() == PixelFormat::Gray8) {
      for (int y = region.y0; y < region.y1; ++y)
        std::memcpy(data_ + size_t(y) * stride_ + region.x0,
                    paint.image->row(y - paint.dy) + (region.x0 - paint.dx), size_t(region.width()));
      return true;
    }
    if (paint.kind == Paint::Kind::PlacedImage && paint.image->format() == PixelFormat::Argb32) {
      for (int y = region.y0; y < region.y1; ++y)
        kernels::grayOverFromArgb(data_ + size_t(y) * stride_ + region.x0,
                                  paint.image->row(y - paint.dy) + size_t(region.x0 - paint.dx) * 4,
                                  region.width());
      return true;
    }
    return false;
  }

  // Paints into 32-bit pixels: `dst` is the region's top-left pixel.
  void composite(uint8_t* dst, size_t dstStride, const IntRect& region, const Paint& paint,
                 const uint8_t* mask, size_t maskStride, unsigned alpha8, BlendMode mode, Scratch& scratch) {
    const int w = region.width(), h = region.height();
    if (kernels::fastPathsEnabled() && paint.kind == Paint::Kind::TransformedImage &&
        compositeTransformed(dst, dstStride, region, paint, mask, maskStride, alpha8, mode, scratch))
      return;
    if (kernels::fastPathsEnabled() &&
        compositeFast(dst, dstStride, region, paint, mask, maskStride, alpha8, mode))
      return;

    PixmanRef target;
    target.image =
        pixman_image_create_bits(PIXMAN_b8g8r8a8, w, h, reinterpret_cast<uint32_t*>(dst), int(dstStride));
    PixmanRef maskImage;
    if (mask && (maskStride % 4 != 0 || reinterpret_cast<uintptr_t>(mask) % 4 != 0)) {
      // pixman takes whole 32-bit words per row
      const size_t alignedStride = align4(size_t(w));
      scratch.alignedMask.resize(alignedStride * h);
      for (int y = 0; y < h; ++y)
        std::memcpy(scratch.alignedMask.data() + size_t(y) * alignedStride, mask + size_t(y) * maskStride,
                    size_t(w));
      mask = scratch.alignedMask.data();
      maskStride = alignedStride;
    }
    if (mask) {
      maskImage.image = pixman_image_create_bits(
          PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(mask)), int(maskStride));
    } else if (alpha8 < 255) {
      pixman_color_t c{0, 0, 0, uint16_t(alpha8 * 257)};
      maskImage.image = pixman_image_create_solid_fill(&c);
    }
    pixman_op_t op = mode == BlendMode::Overlay ? PIXMAN_OP_OVERLAY : PIXMAN_OP_OVER;
    PixmanRef owned;
    pixman_image_t* source = nullptr;
    int sx = region.x0, sy = region.y0;
    switch (paint.kind) {
      case Paint::Kind::Solid: {
        pixman_color_t c = pixmanColor(paint.pixel);
        owned.image = pixman_image_create_solid_fill(&c);
        source = owned.image;
        break;
      }
      case Paint::Kind::Clear: {
        pixman_color_t c{0, 0, 0, 0xffff};
        owned.image = pixman_image_create_solid_fill(&c);
        source = owned.image;
        op = mask ? PIXMAN_OP_OUT_REVERSE : PIXMAN_OP_CLEAR;
        break;
      }
      case Paint::Kind::Pixman:
        source = paint.source;
        break;
      case Paint::Kind::PlacedImage:
        owned = pixmanSource(*paint.image, false);
        source = owned.image;
        sx = region.x0 - paint.dx;
        sy = region.y0 - paint.dy;
        break;
      case Paint::Kind::TransformedImage:
        owned = transformedSource(paint, PIXMAN_b8g8r8a8);
        source = owned.image;
        break;
    }
    if (!target.image || !source) return;
    pixman_image_composite32(op, source, maskImage.image, target.image, sx, sy, 0, 0, 0, 0, w, h);
  }

  static PixmanRef transformedSource(const Paint& paint, pixman_format_code_t label) {
    PixmanRef source = pixmanSource(*paint.image, false, label);
    if (!source.image || !setTransform(source.image, paint.deviceToImage)) return {};
    pixman_image_set_filter(source.image, paint.exact ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                            nullptr, 0);
    pixman_image_set_repeat(source.image, PIXMAN_REPEAT_PAD);
    return source;
  }

  // A transformed image: turned or sheared 32-bit pictures through our bilinear row loop, halved ones
  // through our halving loop, other transforms through pixman (filtering is the same on all four bytes, so
  // the a8r8g8b8 label takes its SIMD paths), sampled into strips of rows which our row loops then blend.
  // Rows are sampled and blended only from their first to their last covered pixel.
  bool compositeTransformed(uint8_t* dst, size_t dstStride, const IntRect& region, const Paint& paint,
                            const uint8_t* mask, size_t maskStride, unsigned alpha8, BlendMode mode,
                            Scratch& scratch) {
    const int w = region.width(), h = region.height();
    const bool gather = paint.exact && paint.image->format() == PixelFormat::Argb32;
    pixman_transform_t fixed;
    const bool halve = !gather && halving(paint, region);
    const bool own = halve || (!gather && ownSampling(paint, region, fixed));
    PixmanRef source;
    if (!gather && !own) {
      source = transformedSource(paint, PIXMAN_a8r8g8b8);
      if (!source.image) return false;
    }
    const kernels::BilinearSource picture{paint.image->data(), paint.image->stride(), paint.image->width(),
                                          paint.image->height()};
    // Pixels [from, to) of row y of the region.
    auto sampleRow = [&](int y, int from, int to, uint32_t* out) {
      if (halve) {
        kernels::rowKernels().halve(picture, 2 * (region.x0 + from) + int(paint.deviceToImage.tx),
                                    2 * (region.y0 + y) + int(paint.deviceToImage.ty), to - from, out);
        return;
      }
      pixman_vector_t v{{pixman_int_to_fixed(region.x0 + from) + pixman_fixed_1 / 2,
                         pixman_int_to_fixed(region.y0 + y) + pixman_fixed_1 / 2, pixman_fixed_1}};
      pixman_transform_point_3d(&fixed, &v);
      kernels::rowKernels().bilinear(picture, v.vector[0], v.vector[1], fixed.matrix[0][0],
                                     fixed.matrix[1][0], to - from, out);
    };
    if (!mask && alpha8 == 255 && mode == BlendMode::Normal && paint.image->isOpaque()) {
      if (gather && dstStride % 4 == 0) {
        gatherExact(*paint.image, paint.deviceToImage, region, 0, h, reinterpret_cast<uint32_t*>(dst),
                    dstStride / 4);
        return true;
      }
      if (gather) return false;
      // Opaque pixels over anything are those pixels.
      if (own) {
        for (int y = 0; y < h; ++y)
          sampleRow(y, 0, w, reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride));
        return true;
      }
      PixmanRef target;
      target.image =
          pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(dst), int(dstStride));
      if (!target.image) return false;
      pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, target.image, region.x0, region.y0, 0, 0,
                               0, 0, w, h);
      return true;
    }
    const int stripRows = std::clamp(32768 / std::max(w, 1), 1, h);
    std::vector<uint32_t>& strip = scratch.strip;
    strip.resize(size_t(w) * stripRows);
    for (int y0 = 0; y0 < h; y0 += stripRows) {
      const int rows = std::min(stripRows, h - y0);
      if (gather) {
        gatherExact(*paint.image, paint.deviceToImage, region, y0, rows, strip.data(), size_t(w));
      } else if (!own) {
        PixmanRef sampled;
        sampled.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, rows, strip.data(), w * 4);
        if (!sampled.image) return false;
        pixman_image_composite32(PIXMAN_OP_SRC, source.image, nullptr, sampled.image, region.x0,
                                 region.y0 + y0, 0, 0, 0, 0, w, rows);
      }
      for (int y = 0; y < rows; ++y) {
        const uint8_t* maskRow = mask ? mask + size_t(y0 + y) * maskStride : nullptr;
        int from = 0, to = w;
        if (maskRow) {  // where the coverage is 0 nothing changes
          while (from < to && maskRow[from] == 0) ++from;
          while (to > from && maskRow[to - 1] == 0) --to;
          if (from == to) continue;
        }
        uint32_t* sampled = strip.data() + size_t(y) * w;
        if (own) sampleRow(y0 + y, from, to, sampled + from);
        kernels::blendRow(mode == BlendMode::Overlay,
                          reinterpret_cast<uint32_t*>(dst + size_t(y0 + y) * dstStride) + from,
                          sampled + from, maskRow ? maskRow + from : nullptr, to - from, alpha8);
      }
    }
    return true;
  }

  // Solid colours, clearing and images placed at whole-pixel offsets, row by row in our loops.
  bool compositeFast(uint8_t* dst, size_t dstStride, const IntRect& region, const Paint& paint,
                     const uint8_t* mask, size_t maskStride, unsigned alpha8, BlendMode mode) {
    const int w = region.width(), h = region.height();
    const bool overlay = mode == BlendMode::Overlay;
    auto maskRow = [&](int y) { return mask ? mask + size_t(y) * maskStride : nullptr; };
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride); };
    switch (paint.kind) {
      case Paint::Kind::Clear:
        if (mask) return false;
        for (int y = 0; y < h; ++y) std::memset(row(y), 0, size_t(w) * 4);
        return true;
      case Paint::Kind::Solid: {
        if (!mask && !overlay && alpha8 == 255 && (paint.pixel & 0xff) == 255) {
          for (int y = 0; y < h; ++y) std::fill_n(row(y), w, paint.pixel);
          return true;
        }
        std::vector<uint32_t> colour(static_cast<size_t>(w), paint.pixel);
        for (int y = 0; y < h; ++y) kernels::blendRow(overlay, row(y), colour.data(), maskRow(y), w, alpha8);
        return true;
      }
      case Paint::Kind::PlacedImage: {
        const Image& image = *paint.image;
        if (image.format() != PixelFormat::Argb32) return false;
        const bool copy = !mask && !overlay && alpha8 == 255 && image.isOpaque();
        std::vector<uint32_t> aligned;
        for (int y = 0; y < h; ++y) {
          const uint8_t* s = image.row(region.y0 + y - paint.dy) + size_t(region.x0 - paint.dx) * 4;
          if (copy) {
            std::memcpy(row(y), s, size_t(w) * 4);
            continue;
          }
          const uint32_t* s32 = reinterpret_cast<const uint32_t*>(s);
          if (reinterpret_cast<uintptr_t>(s) % 4 != 0) {
            aligned.resize(size_t(w));
            std::memcpy(aligned.data(), s, size_t(w) * 4);
            s32 = aligned.data();
          }
          kernels::blendRow(overlay, row(y), s32, maskRow(y), w, alpha8);
        }
        return true;
      }
      case Paint::Kind::Pixman:
      case Paint::Kind::TransformedImage:
        return false;
    }
    return false;
  }

  uint8_t* data_;
  int width_, height_;
  size_t stride_;
  PixelFormat format_;
};

}  // namespace

PixmanRef pixmanSource(const Image& image, bool asMask, pixman_format_code_t colourLabel) {
  PixmanRef ref;
  const int w = image.width(), h = image.height();
  if (image.format() == PixelFormat::Argb32 || asMask) {
    const pixman_format_code_t format = image.format() == PixelFormat::Argb32 ? colourLabel : PIXMAN_a8;
    const uint8_t* data = image.data();
    size_t stride = image.stride();
    if (!directlyUsable(data, stride)) {
      size_t row = size_t(w) * image.bytesPerPixel();
      stride = align4(row);
      ref.storage.reset(new uint8_t[std::max<size_t>(1, stride * h)]);
      for (int y = 0; y < h; ++y) std::memcpy(ref.storage.get() + y * stride, image.row(y), row);
      data = ref.storage.get();
    }
    ref.image = pixman_image_create_bits(
        format, w, h, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(data)), int(stride));
    return ref;
  }
  // Gray shown as colour: opaque pixels with R = G = B.
  size_t stride = size_t(w) * 4;
  ref.storage.reset(new uint8_t[std::max<size_t>(1, stride * h)]);
  for (int y = 0; y < h; ++y) kernels::argbFromGray(ref.storage.get() + y * stride, image.row(y), w);
  ref.image = pixman_image_create_bits(colourLabel, w, h, reinterpret_cast<uint32_t*>(ref.storage.get()),
                                       int(stride));
  return ref;
}

bool setTransform(pixman_image_t* image, const Affine& deviceToSource) {
  pixman_transform_t t;
  return fixedTransform(deviceToSource, t) && pixman_image_set_transform(image, &t);
}

Affine snapped(Affine m) {
  m.a = snap(m.a, 1e-6);
  m.b = snap(m.b, 1e-6);
  m.c = snap(m.c, 1e-6);
  m.d = snap(m.d, 1e-6);
  bool orthogonal = (m.a == 0 || std::fabs(m.a) == 1) && (m.b == 0 || std::fabs(m.b) == 1) &&
                    (m.c == 0 || std::fabs(m.c) == 1) && (m.d == 0 || std::fabs(m.d) == 1);
  if (orthogonal) {
    m.tx = snap(m.tx, 1e-3);
    m.ty = snap(m.ty, 1e-3);
  }
  return m;
}

std::vector<pixman_gradient_stop_t> pixmanStops(const Gradient& gradient) {
  std::vector<pixman_gradient_stop_t> stops;
  for (const GradientStop& s : gradient.stops) {
    auto wide = [](float v) {
      return uint16_t(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535));
    };
    float location = std::clamp(std::isnan(s.location) ? 0.0f : s.location, 0.0f, 1.0f);
    stops.push_back({pixman_double_to_fixed(location),
                     {wide(s.color.red), wide(s.color.green), wide(s.color.blue), wide(s.color.alpha)}});
  }
  return stops;
}

bool finite(const Affine& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.tx) && std::isfinite(m.ty);
}

void paint(const Target& target, const Paint& paint, const Coverage& shape, const Clip& clip, float alpha,
           BlendMode mode) {
  Painter(target.data, target.width, target.height, target.stride, target.format)
      .paint(paint, shape, clip, alpha, mode);
}

}  // namespace gfx::detail
