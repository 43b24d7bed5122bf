/*
 * Serves one connected client with a worker thread of its own. The link's handlers only queue
 * work, or refuse an unknown command at once; the worker takes the tasks in order, asks the
 * callback and sends the answers. The mutex guards the queue, the stop flags and the bind state,
 * and is never held during a callback or a send. Once stopping is set no task is added, but those
 * already queued still run before the worker ends.
 */
#include "ServerSession.h"

extern "C" {
#include <smpp34.h>
}

namespace libsmpp {

CServerSession::CServerSession(uint32_t connectionId, std::shared_ptr<CLink> link,
                               std::shared_ptr<CSMSCCallback> callbacks)
    : m_connectionId(connectionId), m_link(std::move(link)), m_callbacks(std::move(callbacks)) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined first.
CServerSession::~CServerSession() { Close(); }

// The session must already be owned by a shared_ptr, or shared_from_this throws.
void CServerSession::Start() {
  m_worker = std::thread([this] { Run(); });
  // Weak, because the session owns the link: strong pointers in the link's handlers would keep
  // both alive.
  const std::weak_ptr<CServerSession> weak = shared_from_this();
  m_link->Start(
      [weak](const CPdu& pdu) {
        if (auto self = weak.lock()) self->OnRequest(pdu);
      },
      [weak](int cause) {
        if (auto self = weak.lock()) self->Lost(cause);
      });
}

void CServerSession::Close() {
  m_link->Close();
  {
    // Set under the mutex, or the worker could miss the wake-up between testing the flag and going
    // to sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // A thread cannot join itself, so a call from the worker skips this. After a join the thread is
  // no longer joinable, which makes a later Close harmless.
  if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

bool CServerSession::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

bool CServerSession::Takes(const std::string& to) const {
  std::shared_ptr<const CAddressRange> range;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bound || m_bindType == BIND_TYPE_TRANSMITTER) return false;
    // Copied so that matching runs without the lock. Bind sets the range together with m_bound, so
    // it is not null for a bound session.
    range = m_range;
  }
  return m_link->IsOpen() && range->Takes(to);
}

void CServerSession::Enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
}

void CServerSession::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
      // Woken with an empty queue means stopping. Testing the queue and not the flag lets tasks
      // queued before the stop, such as the report of a lost link, still run.
      if (m_tasks.empty()) {
        m_finished = true;
        return;
      }
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    try {
      task();
    } catch (const std::exception&) {
      // A callback that throws answers nothing: the client's request times out.
    }
  }
}

// Each task gets its own copy of the PDU, as it runs after this call has returned.
void CServerSession::OnRequest(const CPdu& pdu) {
  switch (pdu.commandId) {
    case BIND_RECEIVER: Enqueue([this, pdu] { Bind(pdu, BIND_TYPE_RECEIVER); }); return;
    case BIND_TRANSMITTER: Enqueue([this, pdu] { Bind(pdu, BIND_TYPE_TRANSMITTER); }); return;
    case BIND_TRANSCEIVER: Enqueue([this, pdu] { Bind(pdu, BIND_TYPE_TRANSCEIVER); }); return;
    case SUBMIT_SM:
    case SUBMIT_MULTI: Enqueue([this, pdu] { Submit(pdu); }); return;
    default: {
      CPdu nack;
      nack.commandId = GENERIC_NACK;
      nack.commandStatus = ESME_RINVCMDID;
      nack.sequence = pdu.sequence;
      m_link->Send(nack);
    }
  }
}

void CServerSession::Bind(const CPdu& pdu, BindType type) {
  CPdu answer;
  // GENERIC_NACK is 0x80000000, the bit that marks a response: bind_transmitter 0x00000002 is
  // answered as 0x80000002.
  answer.commandId = pdu.commandId | GENERIC_NACK;
  answer.sequence = pdu.sequence;
  answer.systemId = "smsc";
  bool bound;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only tasks on the worker change m_bound, and this is one of them, so the copy stays right
    // after the lock is released.
    bound = m_bound;
  }
  if (bound) {
    answer.commandStatus = ESME_RALYBND;
    m_link->Send(answer);
    return;
  }
  // A range that cannot be matched is refused before anyone is asked.
  std::shared_ptr<const CAddressRange> range = CAddressRange::Parse(pdu.addressRange);
  const LoginResult result =
      range ? m_callbacks->ValidateUser(m_connectionId, type, pdu.systemId, pdu.password, pdu.addressRange)
            : LOGIN_RESULT_INVALIDADDR;
  answer.commandStatus = LoginResultToStatus(result);
  // Stored before the answer is sent, so a client that sees its bind accepted can already be
  // picked for messages. A refused bind changes nothing and the client may try again.
  if (result == LOGIN_RESULT_OK) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bound = true;
    m_bindType = type;
    m_systemId = pdu.systemId;
    m_range = std::move(range);
  }
  m_link->Send(answer);
}

void CServerSession::Submit(const CPdu& pdu) {
  CPdu answer;
  answer.commandId = pdu.commandId | GENERIC_NACK;
  answer.sequence = pdu.sequence;
  bool sender;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unbound client and one bound as a receiver may not submit.
    sender = m_bound && m_bindType != BIND_TYPE_RECEIVER;
  }
  if (!sender) {
    answer.commandStatus = ESME_RINVBNDSTS;
  } else if (pdu.commandId == SUBMIT_MULTI) {
    SubmitMulti(pdu, answer);
  } else {
    const std::string& content = pdu.messagePayload.empty() ? pdu.shortMessage : pdu.messagePayload;
    answer.commandStatus =
        DeliveryResultToStatus(m_callbacks->DeliverMessage(m_connectionId, pdu.sourceAddr, pdu.destinationAddr, content));
  }
  // A refused message is given no id.
  if (answer.commandStatus == ESME_ROK) {
    std::lock_guard<std::mutex> lock(m_mutex);
    answer.messageId = std::to_string(++m_messageIds);
  }
  m_link->Send(answer);
}

void CServerSession::SubmitMulti(const CPdu& pdu, CPdu& answer) {
  if (pdu.destinations.empty()) {
    answer.commandStatus = ESME_RINVNUMDESTS;
    return;
  }
  const std::string& content = pdu.messagePayload.empty() ? pdu.shortMessage : pdu.messagePayload;
  for (const CDestination& destination : pdu.destinations) {
    // No distribution list is known here.
    const uint32_t status =
        destination.list
            ? ESME_RINVDLNAME
            : DeliveryResultToStatus(m_callbacks->DeliverMessage(m_connectionId, pdu.sourceAddr, destination.address, content));
    // Failures go into the list while command_status stays 0: with three destinations and one
    // refused, the answer has status 0, one failed entry and a message_id.
    if (status != ESME_ROK) answer.failed.push_back({destination.address, status});
  }
}

void CServerSession::Lost(int cause) {
  // Queued before stopping is set below, because Enqueue drops whatever comes after it. The report
  // thus follows the requests that were already waiting.
  Enqueue([this, cause] {
    std::string systemId;
    bool bound;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      bound = m_bound;
      systemId = m_systemId;
      m_bound = false;
    }
    // A client that never bound was not announced to the callback as a user, so its loss is not
    // reported.
    if (!bound) return;
    const DisconnectReason reason = cause == CONNECTION_LOST_UNBOUND  ? DISCONNECT_REASON_UNBIND
                                    : cause == CONNECTION_LOST_BADPDU ? DISCONNECT_REASON_KICKED
                                                                      : DISCONNECT_REASON_NETERROR;
    m_callbacks->OnUserDisconnected(m_connectionId, systemId, reason);
  });
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
}

}  // namespace libsmpp
