#pragma once

// Memory accounting of decoded pictures and the largest picture this machine can edit.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/gfx/Image.h"

// width × height × 8 of the image's (upright) size, in single precision, converted to unsigned.
uint32_t SizeOfUIImage(const gfx::Image& image);
uint32_t SizeOfUIImageInMB(const gfx::Image& image);

// The memory a user's process may use, in MiB: the smaller of the machine's memory (MemTotal of
// /proc/meminfo) and the limit of the process's control group, when it has one.
uint32_t SizeOfUserMemory();
// 0.75 × (SizeOfUserMemory() − 50) MiB; 0 when there are 50 MiB or less.
uint32_t SizeOfLargestUIImage();
uint32_t SizeOfLargestUIImage(uint32_t userMemoryMiB);

// The readers behind SizeOfUserMemory, for the texts of those files. Bytes; nullopt when the text
// holds no figure (or "max", no limit).
std::optional<uint64_t> KLMemTotalFromMeminfo(std::string_view meminfo);
std::optional<uint64_t> KLCgroupMemoryLimit(std::string_view limitFile);
