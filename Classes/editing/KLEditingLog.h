#pragma once
// Messages about resources the editing engine skips or rejects (a preset's unknown operation, a preset
// or frame file that cannot be used). They go to stderr unless a sink is installed, which tests do to
// read them.
#include <functional>
#include <string>

void KLEditingLog(const std::string& message);

// Installs a sink for the messages (nullptr: stderr again) and returns the one it replaces. Not meant
// to be changed while other threads log.
using KLEditingLogSink = std::function<void(const std::string& message)>;
KLEditingLogSink KLSetEditingLogSink(KLEditingLogSink sink);
