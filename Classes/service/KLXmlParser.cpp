#include "Classes/service/KLXmlParser.h"

#include <utility>

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

KLXmlParser::KLXmlParser()
    : KLXmlParser([](std::function<void()> task) { base::RunLoop::main().post(std::move(task)); }) {}

KLXmlParser::KLXmlParser(Poster postToMainThread, ParseFunction parse)
    : queue_([parse = std::move(parse)](base::Data data) { return parse(data); },
             std::move(postToMainThread)) {}

void KLXmlParser::start() { queue_.start(); }

void KLXmlParser::scheduleParseOfData(base::Data data, Callback callback) {
  KL_ASSERT(callback.target() != nullptr);
  const void* target = callback.target();
  queue_.schedule(std::move(data), target,
                  [callback = std::move(callback)](Tree tree) { callback(std::move(tree)); });
}

void KLXmlParser::scheduleParseOfData(base::Data data, const void* target, std::function<void(Tree)> action) {
  scheduleParseOfData(std::move(data), Callback(target, "parse", std::move(action)));
}

void KLXmlParser::unscheduleParseForTarget(const void* target) { queue_.unschedule(target); }

KLXmlParser::Tree KLXmlParser::parseXmlData(std::span<const uint8_t> data) {
  KLDocument::BuildResult result = KLDocument::build(data);
  if (result.error || result.document.empty()) return nullptr;
  return std::make_shared<const KLDocument>(std::move(result.document));
}
