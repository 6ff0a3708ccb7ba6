#include "link/protocol.h"

#include "common/app_state.h"
#include "link/serial_link.h"
#include "platform/text/text_conversion.h"

namespace korvane {

namespace {

constexpr const char* kNotRead = "$";

bool AwaitReply(std::uint8_t& reply) {
  std::uint32_t count = 0;
  WaitForByte(reply, count, ReplyTimeoutMs);
  return count != 0;
}

// The adapter owes exactly the replies asked for. A byte beyond them means a stray or late byte came in among
// them, so the bytes taken as replies may be the wrong ones: trusted, they could make the tool step the data
// byte of another cell. Such an exchange counts as failed; the caller tries again on its next tick.
bool ExtraBytesCame() {
  return ReceivedBytesWaiting();
}

}  // namespace

std::uint16_t QueryWord(std::uint8_t code, bool& ok) {
  ok = false;
  if (code >= FrameCodeBit) {
    return 0;
  }
  // The adapter speaks only when asked, so anything already waiting is a reply that came too late for an
  // earlier exchange. Taken as this exchange's reply it would shift every later reply by one byte.
  DiscardReceivedBytes();
  SendByte(code);
  std::uint8_t first = 0;
  if (!AwaitReply(first)) {
    return 0;
  }
  DelayMs(ByteGapMs);
  // Nothing is owed before QueryNext goes out: a byte that came meanwhile is a late one from an earlier
  // exchange, and the reply that follows could not be told from it.
  if (ExtraBytesCame()) {
    return 0;
  }
  SendByte(QueryNext);
  std::uint8_t second = 0;
  if (!AwaitReply(second) || ExtraBytesCame()) {
    return 0;
  }
  ok = true;
  return static_cast<std::uint16_t>(second << 8 | first);
}

void SendCommand(std::uint8_t code, std::uint16_t word, bool& ok) {
  ok = false;
  if (code >= FrameCodeBit) {
    return;
  }
  const auto frame_code = static_cast<std::uint8_t>(code | FrameCodeBit);
  const auto high = static_cast<std::uint8_t>(word >> 8);
  const auto low = static_cast<std::uint8_t>(word & 0xFFu);
  const auto check = static_cast<std::uint8_t>(frame_code ^ high ^ low);

  DiscardReceivedBytes();  // a stale byte must not pass for this frame's acknowledgement
  SendByte(frame_code);
  DelayMs(ByteGapMs);
  SendByte(high);
  DelayMs(ByteGapMs);
  SendByte(low);
  DelayMs(ByteGapMs);
  // The adapter answers only a whole frame, so a byte that came during the pauses is not this frame's
  // answer: read as the acknowledgement it could pass a refused frame as accepted. The frame still goes out
  // whole and its answer is still awaited; it only cannot count as acknowledged.
  const bool stray_byte_came = ReceivedBytesWaiting();
  SendByte(check);
  std::uint8_t ack = 0;
  ok = AwaitReply(ack) && ack == AckAccepted && !ExtraBytesCame() && !stray_byte_came;
}

bool ReadPageAddr(std::uint8_t& page, std::uint8_t& addr) {
  bool ok = false;
  const std::uint16_t word = QueryWord(QueryPageAddr, ok);
  if (!ok) {
    return false;
  }
  page = static_cast<std::uint8_t>(word & 0xFFu);
  addr = static_cast<std::uint8_t>(word >> 8);
  return true;
}

bool ReadData(std::uint8_t& data, std::uint8_t& status) {
  bool ok = false;
  const std::uint16_t word = QueryWord(QueryData, ok);
  if (!ok) {
    return false;
  }
  status = static_cast<std::uint8_t>(word & 0xFFu);
  data = static_cast<std::uint8_t>(word >> 8);
  return status == StatusValidLow || status == StatusValidHigh;
}

bool ReadAll(std::string& PageText, std::string& AddrText, std::string& DataText) {
  PageText = AddrText = DataText = kNotRead;
  if (!ReadPageAddr(AppState.ActualPage, AppState.ActualAddr)) {
    return false;
  }
  PageText = PageToText(AppState.ActualPage);
  AddrText = ByteToText(AppState.ActualAddr);
  if (!ReadData(AppState.ActualData, AppState.DataStatus)) {
    return false;
  }
  DataText = ByteToText(AppState.ActualData);
  return true;
}

}  // namespace korvane
