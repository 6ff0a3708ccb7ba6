/*
 * Forwards serial calls to the wrapped system and logs what they did, one time-stamped line per
 * event. Besides single bytes it gathers an exchange: a purge of unread input alone starts it,
 * writes and reads fill it, and the next such purge, a close or the destructor ends it with an
 * outcome. There is one exchange per trace, not per port, while device names and the gone mark are
 * kept by port handle. An environment variable decides whether a trace is installed at all.
 */
#include "link/wire_trace.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "link/protocol.h"
#include "platform/serial/log_file.h"

namespace korvane {

namespace {

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Each byte brings its own leading space, so an empty list adds nothing: an exchange without bytes
// reads "exchange out in: not sent".
std::string HexList(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += ' ' + Hex(byte);
  }
  return text;
}

std::string LocalTimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same clock reading as the seconds, so the two parts cannot
  // describe different moments.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
  return text;
}

std::string Opened(platform::LowLatency low_latency) {
  switch (low_latency) {
    case platform::LowLatency::NotAsked:
      break;
    case platform::LowLatency::On:
      return "opened, low latency on";
    case platform::LowLatency::Refused:
      return "opened, low latency refused by the driver";
  }
  return "opened";
}

// A command frame's first byte has the frame bit set and is answered once; every query byte is answered once.
// Nothing is owed for what did not go out.
std::string Outcome(const std::vector<std::uint8_t>& sent, const std::vector<std::uint8_t>& received,
                    bool more_waiting, bool not_sent, bool device_gone) {
  // The order of the tests decides which outcome wins: a failed write hides a gone device, and
  // that hides any count of replies.
  if (not_sent || sent.empty()) {
    return "not sent";
  }
  if (device_gone) {
    return "device gone";
  }
  const bool command = (sent.front() & FrameCodeBit) != 0;
  // Two query bytes owe two replies: one received gives "no reply", two "reply", three "stray
  // byte". A command owes one, however many bytes its frame has.
  const std::size_t owed = command ? 1 : sent.size();
  if (more_waiting || received.size() > owed) {
    return "stray byte";
  }
  if (received.size() < owed) {
    return "no reply";
  }
  if (command && received.front() != AckAccepted) {
    return "not acknowledged";
  }
  return "reply";
}

}  // namespace

WireTrace::WireTrace(platform::SerialSystem& inner, std::FILE* out, Clock clock)
    : ForwardingSerialSystem(inner), out_(out), clock_(clock ? std::move(clock) : Clock(LocalTimeStamp)) {}

WireTrace::~WireTrace() {
  EndExchange();
}

void WireTrace::Line(const std::string& text) {
  std::fprintf(out_, "%s %s\n", clock_().c_str(), text.c_str());
  std::fflush(out_);  // the last lines before a crash or a pulled cable are the ones that matter
}

// Does nothing when no exchange is open, so the purge, the close and the destructor can all call
// it without writing a line twice.
void WireTrace::EndExchange() {
  if (!exchange_.open) {
    return;
  }
  Line("exchange out" + HexList(exchange_.sent) + " in" + HexList(exchange_.received) + ": " +
       Outcome(exchange_.sent, exchange_.received, exchange_.more_waiting, exchange_.not_sent,
               exchange_.device_gone));
  // Clears the bytes and the outcome flags along with `open`, so nothing carries over into the
  // next exchange.
  exchange_ = Exchange{};
}

platform::PortOpening WireTrace::OpenPort(const std::string& name) {
  const platform::PortOpening opening = inner().OpenPort(name);
  const std::string explanation = platform::ExplainPortOpening(platform::ThisSystemConvention(), opening);
  if (opening.Opened()) {
    // Assigning replaces any entry left under the same handle value, its gone mark included.
    open_ports_[opening.handle] = Port{explanation};
    Line("open " + explanation + ": " + Opened(opening.low_latency));
  } else {
    Line("open failed: " + explanation);
  }
  return opening;
}

std::string WireTrace::Device(PlatformHandle port) const {
  const auto found = open_ports_.find(port);
  return found != open_ports_.end() ? found->second.device : std::string("port");
}

void WireTrace::NoteIfGone(PlatformHandle port) {
  if (!inner().DeviceGone(port)) {
    return;
  }
  // Marked before the once-per-port test below, so a later exchange on a port already reported
  // gone still ends as "device gone".
  if (exchange_.open) {
    exchange_.device_gone = true;
  }
  // A port opened before the trace came has no name here.
  Port& record = open_ports_.try_emplace(port, Port{"port"}).first->second;
  if (record.gone) {
    return;
  }
  record.gone = true;
  Line("gone " + record.device + ": device gone");
}

// Asks the inner system directly: going through this class's own BytesWaiting and ReadBytes would
// count the dropped bytes as part of an exchange.
void WireTrace::TraceDropped(PlatformHandle port) {
  // Only what is waiting is read, so the read returns at once; what it takes the purge would have discarded.
  const std::uint32_t waiting = inner().BytesWaiting(port);
  if (waiting == 0) {
    return;
  }
  std::vector<std::uint8_t> dropped(waiting);
  std::uint32_t taken = 0;
  // A read may bring less than asked: with 5 waiting, reads of 3 and 2 fill the buffer. One that
  // brings nothing ends the loop, and the unfilled tail is cut off below.
  while (taken < waiting) {
    std::uint32_t read = 0;
    (void)inner().ReadBytes(port, dropped.data() + taken, waiting - taken, read);
    if (read == 0) {
      break;
    }
    taken += read;
  }
  dropped.resize(taken);
  if (!dropped.empty()) {
    Line("dropped" + HexList(dropped));
  }
  NoteIfGone(port);
}

bool WireTrace::Purge(PlatformHandle port, unsigned what) {
  // Dropping unread input alone is how the link begins every exchange.
  const bool exchange_starts = what == platform::PurgeRxClear;
  // The old exchange is closed before the dropped bytes are read, so its line comes first in the
  // log and late bytes do not change its outcome.
  if (exchange_starts) {
    EndExchange();
  }
  if ((what & platform::PurgeRxClear) != 0) {
    TraceDropped(port);
  }
  if (exchange_starts) {
    exchange_.open = true;
  }
  return inner().Purge(port, what);
}

std::uint32_t WireTrace::BytesWaiting(PlatformHandle port) {
  const std::uint32_t waiting = inner().BytesWaiting(port);
  // Bytes still waiting make the outcome "stray byte" even when the replies read so far match what
  // is owed.
  if (waiting != 0 && exchange_.open) {
    exchange_.more_waiting = true;
  }
  return waiting;
}

bool WireTrace::WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                           std::uint32_t& written) {
  // The write goes first because only the bytes reported as written get an "out" line; the rest
  // are summed up in one "out failed" line.
  const bool ok = inner().WriteBytes(port, data, count, written);
  for (std::uint32_t i = 0; i < written && i < count; ++i) {
    Line("out " + Hex(data[i]));
    if (exchange_.open) {
      exchange_.sent.push_back(data[i]);
    }
  }
  if (written < count) {
    Line("out failed: " + std::to_string(count - written) + " of " + std::to_string(count) +
         " bytes not sent");
  }
  // A write that reports failure marks the exchange as not sent even if the full count went out.
  if ((!ok || written < count) && exchange_.open) {
    exchange_.not_sent = true;
  }
  NoteIfGone(port);
  return ok;
}

bool WireTrace::ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  const bool ok = inner().ReadBytes(port, data, count, read);
  for (std::uint32_t i = 0; i < read && i < count; ++i) {
    Line("in " + Hex(data[i]));
    if (exchange_.open) {
      exchange_.received.push_back(data[i]);
    }
  }
  // Checked even when the read brought nothing, as that may be the first sign of an unplugged
  // device.
  NoteIfGone(port);
  return ok;
}

bool WireTrace::ClosePort(PlatformHandle port) {
  EndExchange();
  const bool ok = inner().ClosePort(port);
  const std::string device = Device(port);
  // The name is looked up before the entry goes. Erasing it lets a reused handle value start with
  // a fresh gone mark.
  open_ports_.erase(port);
  Line("close " + device + (ok ? ": closed" : ": failed"));
  return ok;
}

// An unset or empty variable leaves `trace_` null, and the destructor then has nothing to take
// back.
WireTraceFromEnvironment::WireTraceFromEnvironment() {
  const char* path = std::getenv("KORVANE_TRACE");
  if (path == nullptr || *path == '\0') {
    return;
  }
  if (std::string(path) == "-") {
    file_ = stderr;
  } else {
    std::string error;
    file_ = platform::OpenLogForAppending(path, error);
    if (file_ == nullptr) {
      std::fprintf(stderr, "korvane: KORVANE_TRACE: cannot write %s (%s); no trace is kept\n", path,
                   error.c_str());
      return;
    }
    owns_file_ = true;
  }
  // The system in use is fetched before the trace is installed; afterwards Serial() would give the
  // trace itself.
  wrapped_ = &platform::Serial();
  trace_ = std::make_unique<WireTrace>(*wrapped_, file_);
  platform::InstallSerialSystem(trace_.get());
}

// Order matters: the wrapped system is put back first so no call reaches a dying trace, then the
// trace is destroyed, which may still write its last exchange line, and only then is the file
// closed. Standard error is not owned and stays open.
WireTraceFromEnvironment::~WireTraceFromEnvironment() {
  if (trace_ != nullptr) {
    platform::InstallSerialSystem(wrapped_);
    trace_.reset();
  }
  if (owns_file_) {
    std::fclose(file_);
  }
}

}  // namespace korvane
