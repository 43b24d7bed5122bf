// libsmpp34 writes a trace of every field it unpacks into its 2048-byte
// smpp34_strerror, and a PDU with a long list of TLVs, destinations or failed
// destinations runs that trace past the end of the buffer. The reader asks
// here first whether a body's trace surely fits, and refuses it otherwise.
// The same walk over the fixed fields finds where a body's TLVs begin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libsmpp {

// Whether libsmpp34 can unpack this body of the command without overrunning
// its trace buffer. Walks only as far as it needs to count the list entries;
// a body that ends early is left to libsmpp34 to refuse.
bool UnpackTraceFits(uint32_t commandId, const uint8_t* body, std::size_t size);

// Where the TLVs of this body begin (an offset into it); false when the
// command has none or its fixed fields do not end in the body.
bool FindTlvs(uint32_t commandId, const uint8_t* body, std::size_t size, std::size_t& offset);

}  // namespace libsmpp
