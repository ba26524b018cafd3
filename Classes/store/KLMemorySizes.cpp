#include "Classes/store/KLMemorySizes.h"

#include <algorithm>
#include <charconv>

#include "Platform/base/Files.h"

namespace {

std::optional<uint64_t> leadingNumber(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::string> readText(const char* path) {
  auto bytes = base::files::read(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

uint32_t SizeOfUIImage(const gfx::Image& image) {
  gfx::Size size = image.size();
  float bytes = static_cast<float>(size.width) * static_cast<float>(size.height) * 8.0f;
  return bytes >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

uint32_t SizeOfUIImageInMB(const gfx::Image& image) { return SizeOfUIImage(image) >> 20; }

std::optional<uint64_t> KLMemTotalFromMeminfo(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemTotal:";
  size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos || (at != 0 && meminfo[at - 1] != '\n')) return std::nullopt;
  std::optional<uint64_t> kib = leadingNumber(meminfo.substr(at + kKey.size()));
  if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
  return *kib * 1024;
}

std::optional<uint64_t> KLCgroupMemoryLimit(std::string_view limitFile) { return leadingNumber(limitFile); }

uint32_t SizeOfUserMemory() {
  std::optional<uint64_t> bytes;
  if (auto meminfo = readText("/proc/meminfo")) bytes = KLMemTotalFromMeminfo(*meminfo);
  // cgroup v2, then v1 (whose "no limit" is a huge number, which the minimum ignores).
  for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    auto text = readText(path);
    if (!text) continue;
    if (auto limit = KLCgroupMemoryLimit(*text)) bytes = bytes ? std::min(*bytes, *limit) : *limit;
    break;
  }
  if (!bytes) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(*bytes >> 20, UINT32_MAX));
}

uint32_t SizeOfLargestUIImage(uint32_t userMemoryMiB) {
  if (userMemoryMiB <= 50) return 0;
  return static_cast<uint32_t>(0.75 * static_cast<double>(userMemoryMiB - 50));
}

uint32_t SizeOfLargestUIImage() { return SizeOfLargestUIImage(SizeOfUserMemory()); }
