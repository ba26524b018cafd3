#include "Platform/base/PropertyListGuard.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace base::plist {

namespace {

constexpr size_t kHeaderSize = 8;  // "bplist00"
constexpr size_t kTrailerSize = 32;
constexpr uint64_t kSharingAllowance = 1024;

uint64_t readBigEndian(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Offsets and references may be any whole number of bytes up to 8 (libplist writes 3-byte offsets
// for files past 64 KiB).
bool validWidth(uint8_t width) { return width >= 1 && width <= 8; }

// The table of a binary property list: where each object starts and how wide references are.
class BinaryTable {
 public:
  explicit BinaryTable(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool load() {
    if (bytes_.size() < kHeaderSize + kTrailerSize) return false;
    const uint8_t* trailer = bytes_.data() + bytes_.size() - kTrailerSize;
    offsetWidth_ = trailer[6];
    refWidth_ = trailer[7];
    count_ = readBigEndian(trailer + 8, 8);
    top_ = readBigEndian(trailer + 16, 8);
    uint64_t tableStart = readBigEndian(trailer + 24, 8);
    uint64_t end = bytes_.size() - kTrailerSize;
    if (!validWidth(offsetWidth_) || !validWidth(refWidth_) || count_ == 0 || top_ >= count_) return false;
    if (tableStart < kHeaderSize || tableStart > end || count_ > (end - tableStart) / offsetWidth_)
      return false;
    table_ = bytes_.data() + tableStart;
    end_ = end;
    return true;
  }

  uint64_t count() const { return count_; }
  uint64_t top() const { return top_; }

  // The references held by object index (empty for leaves); false when the object is malformed or
  // is a string holding a NUL character, which libplist stops the process on.
  bool children(uint64_t index, std::vector<uint64_t>& out) const {
    out.clear();
    uint64_t offset = readBigEndian(table_ + index * offsetWidth_, offsetWidth_);
    if (offset < kHeaderSize || offset >= end_) return false;
    uint8_t marker = bytes_[offset];
    uint8_t kind = marker >> 4;
    bool container = kind == 0xA || kind == 0xC || kind == 0xD;
    bool string = kind == 0x5 || kind == 0x6;
    if (!container && !string) return true;
    uint64_t position = offset + 1;
    uint64_t length = marker & 0x0F;
    if (length == 0x0F) {
      if (position >= end_) return false;
      uint8_t intMarker = bytes_[position];
      size_t width = size_t{1} << (intMarker & 0x0F);
      if ((intMarker >> 4) != 0x1 || width > 8 || position + 1 + width > end_) return false;
      length = readBigEndian(bytes_.data() + position + 1, width);
      position += 1 + width;
    }
    if (string) {
      uint64_t unit = kind == 0x6 ? 2 : 1;
      if (length > (end_ - position) / unit) return false;
      for (uint64_t i = 0; i < length; ++i) {
        const uint8_t* c = bytes_.data() + position + i * unit;
        if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
      }
      return true;
    }
    uint64_t refs = kind == 0xD ? length * 2 : length;
    if (length > end_ || refs > (end_ - position) / refWidth_) return false;
    out.reserve(refs);
    for (uint64_t i = 0; i < refs; ++i) {
      uint64_t ref = readBigEndian(bytes_.data() + position + i * refWidth_, refWidth_);
      if (ref >= count_) return false;
      out.push_back(ref);
    }
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  uint8_t offsetWidth_ = 0, refWidth_ = 0;
  uint64_t count_ = 0, top_ = 0, end_ = 0;
  const uint8_t* table_ = nullptr;
};

struct Frame {
  uint64_t index;
  std::vector<uint64_t> children;
  size_t next = 0;
};

}  // namespace

bool binaryShapeIsSafe(std::span<const uint8_t> bytes, int maxDepth) {
  BinaryTable table(bytes);
  if (!table.load()) return false;
  enum : uint8_t { Unvisited, InProgress, Done };
  std::vector<uint8_t> state(table.count(), Unvisited);
  std::vector<int> depth(table.count(), 0);
  std::vector<uint64_t> expanded(table.count(), 0);
  const uint64_t expandedLimit = bytes.size() + kSharingAllowance;

  std::vector<Frame> stack;
  auto enter = [&](uint64_t index) {
    if (stack.size() >= static_cast<size_t>(maxDepth)) return false;
    Frame frame{index, {}};
    if (!table.children(index, frame.children)) return false;
    state[index] = InProgress;
    stack.push_back(std::move(frame));
    return true;
  };
  if (!enter(table.top())) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.children.size()) {
      uint64_t child = frame.children[frame.next++];
      if (state[child] == InProgress) return false;  // an object that contains itself
      if (state[child] == Unvisited && !enter(child)) return false;
      continue;
    }
    int deepest = 0;
    uint64_t total = 1;
    for (uint64_t child : frame.children) {
      deepest = std::max(deepest, depth[child]);
      total += expanded[child];
      if (total > expandedLimit) return false;
    }
    depth[frame.index] = deepest + 1;
    expanded[frame.index] = total;
    state[frame.index] = Done;
    if (depth[frame.index] > maxDepth) return false;
    stack.pop_back();
  }
  return true;
}

bool xmlShapeIsSafe(std::span<const uint8_t> bytes, int maxDepth) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find('\0') != std::string_view::npos) return false;  // never in XML; libplist asserts on it
  auto skipPast = [&](size_t from, std::string_view terminator) {
    size_t at = text.find(terminator, from);
    return at == std::string_view::npos ? text.size() : at + terminator.size();
  };
  int depth = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = skipPast(i + 2, ">");
    } else if (rest.starts_with("</")) {
      depth = std::max(0, depth - 1);
      i = skipPast(i + 2, ">");
    } else {
      size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) break;
      if (text[close - 1] != '/' && ++depth > maxDepth) return false;
      i = close + 1;
    }
  }
  return true;
}

}  // namespace base::plist
