// Delivers events to the embedder's receiver on one worker thread, in the
// order of posting, so that the connection's threads never wait for it.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "ChatClient.h"
#include "JSONObject.h"

namespace ChatClient {

class IAsyncEventProcessor;

class IAsyncEvent {
public:
  virtual ~IAsyncEvent() {}
  virtual void Process(IAsyncEventProcessor& processor) = 0;
};

class IAsyncEventProcessor {
public:
  virtual void PostEvent(IAsyncEvent* event) = 0;  // takes ownership
  virtual IEvents& GetEventSink() = 0;

protected:
  ~IAsyncEventProcessor() {}
};

class CAsyncEventProcessor : public IAsyncEventProcessor {
public:
  explicit CAsyncEventProcessor(IEvents& sink);
  virtual ~CAsyncEventProcessor();

  void PostEvent(IAsyncEvent* event) override;
  IEvents& GetEventSink() override { return m_connectedEventSink; }

  // Delivers what is queued, then ends and joins the worker. Events posted
  // afterwards are kept undelivered until DiscardPending or destruction.
  void Stop();
  // Releases events posted after Stop, on the calling thread.
  void DiscardPending();

private:
  typedef std::list<IAsyncEvent*> Queue;

  void Run();
  bool GetBatch(Queue& queue);
  void ProcessBatch(Queue& queue);

  bool m_hasToStop;
  Queue m_eventQueue;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_haveEvent;
  IEvents& m_connectedEventSink;
  std::mutex m_stopLock;  // lets Stop be called from several threads
};

// Tells the embedder that the link to the chat server is lost.
class CProtocolEvent : public IAsyncEvent {
public:
  explicit CProtocolEvent(const JSONObject& values) : m_values(values) {}
  ~CProtocolEvent() override {}
  void Process(IAsyncEventProcessor& processor) override;

private:
  JSONObject m_values;
};

}  // namespace ChatClient
