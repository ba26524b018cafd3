#include "Classes/editing/KLEditingLog.h"

#include <cstdio>
#include <utility>

namespace {

KLEditingLogSink& sink() {
  static KLEditingLogSink current;
  return current;
}

}  // namespace

void KLEditingLog(const std::string& message) {
  if (sink())
    sink()(message);
  else
    std::fprintf(stderr, "klmobile: %s\n", message.c_str());
}

KLEditingLogSink KLSetEditingLogSink(KLEditingLogSink replacement) {
  return std::exchange(sink(), std::move(replacement));
}
