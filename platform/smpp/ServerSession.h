// One client session of CSMPPServer: its link, what its bind established, and
// the worker thread that calls the server's callback for it.
#pragma once

#include "AddressRange.h"
#include "Link.h"
#include "SMPPServer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace libsmpp {

class CServerSession : public std::enable_shared_from_this<CServerSession> {
public:
  CServerSession(uint32_t connectionId, std::shared_ptr<CLink> link, std::shared_ptr<CSMSCCallback> callbacks);
  ~CServerSession();  // Close()

  void Start();
  // Closes the link without a disconnect report and joins the worker.
  void Close();
  bool Finished() const;
  // Bound as receiver or transceiver with an address range that takes `to`;
  // the range is matched outside every lock.
  bool Takes(const std::string& to) const;
  const std::shared_ptr<CLink>& Link() const { return m_link; }

private:
  void Enqueue(std::function<void()> task);
  void Run();
  void OnRequest(const CPdu& pdu);
  void Bind(const CPdu& pdu, BindType type);
  void Submit(const CPdu& pdu);
  // One delivery per destination; those that fail are listed in the answer.
  void SubmitMulti(const CPdu& pdu, CPdu& answer);
  void Lost(int cause);

  const uint32_t m_connectionId;
  const std::shared_ptr<CLink> m_link;
  const std::shared_ptr<CSMSCCallback> m_callbacks;

  mutable std::mutex m_mutex;  // the fields below
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  bool m_finished = false;
  bool m_bound = false;
  BindType m_bindType = BIND_TYPE_TRANSCEIVER;
  std::string m_systemId;
  std::shared_ptr<const CAddressRange> m_range;
  uint32_t m_messageIds = 0;
  std::thread m_worker;
};

}  // namespace libsmpp
