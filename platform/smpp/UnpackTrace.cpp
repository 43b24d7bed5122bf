#include "UnpackTrace.h"

extern "C" {
#include <smpp34.h>
}

#include <cstring>

namespace libsmpp {

namespace {

// Upper bounds of what libsmpp34 1.14 traces, measured with every text field
// at its longest: the fixed fields of any PDU read here, one TLV, one
// destination of submit_multi, one failed destination of its response. The
// budget leaves room for the one error text of a field that does not read.
constexpr std::size_t kFixedTrace = 650;
constexpr std::size_t kTlvTrace = 60;
constexpr std::size_t kDestinationTrace = 110;
constexpr std::size_t kFailureTrace = 125;
constexpr std::size_t kTraceBudget = 2047 - 64;

// A cursor over the body that stops, rather than reads past, at its end.
class CWalk {
public:
  CWalk(const uint8_t* body, std::size_t size) : m_at(body), m_end(body + size) {}

  bool Ended() const { return m_at == nullptr; }
  std::size_t Left() const { return m_at ? static_cast<std::size_t>(m_end - m_at) : 0; }

  uint8_t Byte() {
    if (Left() < 1) return Stop(), 0;
    return *m_at++;
  }
  void Skip(std::size_t count) {
    if (Left() < count) return Stop();
    m_at += count;
  }
  void Text() {
    const void* zero = m_at ? std::memchr(m_at, 0, Left()) : nullptr;
    if (!zero) return Stop();
    m_at = static_cast<const uint8_t*>(zero) + 1;
  }
  std::size_t Tlvs() {
    std::size_t count = 0;
    while (Left() >= 4) {
      const std::size_t length = (std::size_t(m_at[2]) << 8) | m_at[3];
      ++count;
      Skip(4 + length);
    }
    return count;
  }

private:
  void Stop() { m_at = nullptr; }

  const uint8_t* m_at;
  const uint8_t* m_end;
};

// submit_sm and deliver_sm after their destination, submit_multi after its
// destinations: esm_class up to the short message.
void SkipMessageFields(CWalk& walk) {
  walk.Skip(3);  // esm_class, protocol_id, priority_flag
  walk.Text();   // schedule_delivery_time
  walk.Text();   // validity_period
  walk.Skip(4);  // registered_delivery, replace_if_present_flag, data_coding, sm_default_msg_id
  walk.Skip(walk.Byte());
}

// Moves walk past the fixed fields of the body, to where its TLVs begin; the
// trace of the lists among those fields. tlvs: whether TLVs may follow.
std::size_t SkipFixed(uint32_t commandId, CWalk& walk, bool& tlvs) {
  tlvs = true;
  switch (commandId) {
    case BIND_RECEIVER_RESP: case BIND_TRANSMITTER_RESP: case BIND_TRANSCEIVER_RESP:
      walk.Text();  // system_id
      return 0;
    case SUBMIT_SM: case DELIVER_SM:
      walk.Text();   // service_type
      walk.Skip(2);  // source ton, npi
      walk.Text();
      walk.Skip(2);  // destination ton, npi
      walk.Text();
      SkipMessageFields(walk);
      return 0;
    case SUBMIT_MULTI: {
      walk.Text();  // service_type
      walk.Skip(2);
      walk.Text();  // source_addr
      const std::size_t destinations = walk.Byte();
      for (std::size_t i = 0; i < destinations && !walk.Ended(); ++i) {
        if (walk.Byte() == DFID_SME_Address) walk.Skip(2);  // ton, npi before the address
        walk.Text();  // the address, or the distribution list's name
      }
      SkipMessageFields(walk);
      return kDestinationTrace * destinations;
    }
    case SUBMIT_MULTI_RESP:
      tlvs = false;
      walk.Text();  // message_id
      return kFailureTrace * walk.Byte();
    default:
      tlvs = false;
      return 0;  // fixed fields only
  }
}

}  // namespace

bool UnpackTraceFits(uint32_t commandId, const uint8_t* body, std::size_t size) {
  CWalk walk(body, size);
  bool tlvs = false;
  const std::size_t lists = SkipFixed(commandId, walk, tlvs);
  return kFixedTrace + lists + (tlvs ? kTlvTrace * walk.Tlvs() : 0) <= kTraceBudget;
}

bool FindTlvs(uint32_t commandId, const uint8_t* body, std::size_t size, std::size_t& offset) {
  CWalk walk(body, size);
  bool tlvs = false;
  SkipFixed(commandId, walk, tlvs);
  if (!tlvs || walk.Ended()) return false;
  offset = size - walk.Left();
  return true;
}

}  // namespace libsmpp
