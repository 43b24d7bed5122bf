/*
 * Queues posted events under a lock, while one worker thread takes the whole queue at a time and
 * runs and deletes its events with the lock released, so that an event may post another. Stop lets
 * the worker finish what it finds queued. Events posted during that final batch stay for
 * DiscardPending, which the destructor calls after Stop.
 */
#include "AsyncEventProcessor.h"

namespace ChatClient {

CAsyncEventProcessor::CAsyncEventProcessor(IEvents& sink)
    : m_hasToStop(false), m_connectedEventSink(sink) {
  // Started here and not in the initializer list: Run uses m_lock and m_haveEvent, which are
  // declared after m_thread and constructed later.
  m_thread = std::thread(&CAsyncEventProcessor::Run, this);
}

CAsyncEventProcessor::~CAsyncEventProcessor() {
  Stop();
  DiscardPending();
}

void CAsyncEventProcessor::PostEvent(IAsyncEvent* event) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_eventQueue.push_back(event);
  m_haveEvent.notify_one();
}

void CAsyncEventProcessor::Stop() {
  std::lock_guard<std::mutex> stopGuard(m_stopLock);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hasToStop = true;
  }
  m_haveEvent.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void CAsyncEventProcessor::DiscardPending() {
  Queue leftovers;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    leftovers.swap(m_eventQueue);
  }
  // Deleted outside the lock: an event may hold the last reference to an
  // object whose destructor posts again.
  for (IAsyncEvent* event : leftovers) delete event;
}

bool CAsyncEventProcessor::GetBatch(Queue& queue) {
  std::unique_lock<std::mutex> guard(m_lock);
  queue.clear();
  if (m_hasToStop) {
    queue.swap(m_eventQueue);
    return false;
  }
  // A wake-up without an event does no harm: the batch is empty and Run asks again.
  if (m_eventQueue.empty()) m_haveEvent.wait(guard);
  queue.swap(m_eventQueue);
  return !m_hasToStop;
}

void CAsyncEventProcessor::ProcessBatch(Queue& queue) {
  for (IAsyncEvent*& event : queue) {
    event->Process(*this);
    delete event;
    event = nullptr;
  }
}

void CAsyncEventProcessor::Run() {
  Queue batch;
  while (GetBatch(batch)) ProcessBatch(batch);
  ProcessBatch(batch);
}

void CProtocolEvent::Process(IAsyncEventProcessor& processor) {
  processor.GetEventSink().OnServerDisconnected();
}

}  // namespace ChatClient
