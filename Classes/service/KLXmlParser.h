#pragma once

// The background XML parser: one worker thread that turns answers of the service into documents
// (KLDocument.h), one job at a time in the order they were scheduled, and hands each
// document to its requester's action on the main run loop.
//
// The application makes one and starts it at launch. A requester that goes away unschedules itself
// first; from then on its action is never called, whether its job was still queued, being parsed,
// or already posted to the main loop.

#include <functional>
#include <memory>
#include <span>

#include "Classes/service/KLDocument.h"
#include "Platform/base/TargetAction.h"
#include "Platform/base/Value.h"
#include "Platform/base/WorkerQueue.h"

class KLXmlParser {
 public:
  // A parsed document, or null: the bytes held no element or were not well-formed XML (a truncated
  // or malformed answer is a failed parse, not a partial tree).
  using Tree = std::shared_ptr<const KLDocument>;
  using Callback = base::TargetAction<Tree>;

  // Hands a task to the main thread; by default base::RunLoop::main().post.
  using Poster = std::function<void(std::function<void()>)>;
  // Turns bytes into a tree on the worker; by default parseXmlData.
  using ParseFunction = std::function<Tree(std::span<const uint8_t>)>;

  KLXmlParser();
  explicit KLXmlParser(Poster postToMainThread, ParseFunction parse = &KLXmlParser::parseXmlData);
  // Stops the worker after the job it is parsing; results not yet delivered are dropped.
  ~KLXmlParser() = default;
  KLXmlParser(const KLXmlParser&) = delete;
  KLXmlParser& operator=(const KLXmlParser&) = delete;

  // Starts the worker thread. Called once.
  void start();

  // Queues data for parsing; the action later receives the tree on the main loop. Any thread.
  // The target identifies the requester for unscheduling and must not be null.
  void scheduleParseOfData(base::Data data, Callback callback);
  void scheduleParseOfData(base::Data data, const void* target, std::function<void(Tree)> action);

  // Drops every queued job of target, the result of its job being parsed now, and its deliveries
  // posted to the main loop but not yet run. When called on the main thread, target's action is
  // never called after this returns.
  void unscheduleParseForTarget(const void* target);

  // Parses on the calling thread.
  static Tree parseXmlData(std::span<const uint8_t> data);

 private:
  base::WorkerQueue<base::Data, Tree> queue_;
};
