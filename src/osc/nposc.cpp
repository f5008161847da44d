// OSC over UDP: connections, receive sockets and threads, packet decoding
// and the queue that hands decoded messages to the window thread.
//
// Sections: module state · defaults and connections · decoding · receive
// thread · listeners · the window-thread side.
#include "osc/nposc.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscPacketListener.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "map/npmap.h"
#include "osc/nposcline.h"
#include "platform/npos.h"
#include "scene/npundo.h"

//------------------------------------------------------------------------------
// Module state

namespace {

// A message to this address with one string argument is handled on the receive thread and skips
// the queue; with other arguments it is queued like the rest.
constexpr char kNPoscLineAddress[] = "/np/ch/line";

// Holds an offset rather than a pointer for strings, because the message's text can move while
// later strings are appended.
struct NPoscValue {
  char tag;  // 'f', 'i', 's', or the tag of an argument that was not read
  float f;
  int32_t i;
  int textAt;  // offset into the message's text
};

// One decoded message; slots are reused, so their buffers are too.
struct NPoscMsg {
  int listener = -1;
  std::string address;
  std::vector<NPoscValue> values;
  // The string arguments one after another, each with its terminator: "ab" and "c" start at
  // offsets 0 and 3.
  std::string text;
};

// Receive threads push whole packets; the window thread swaps the ring out
// under the lock and applies it outside, so neither waits for the other.
struct NPoscQueue {
  std::mutex lock;
  std::vector<NPoscMsg> ring;
  std::vector<NPoscMsg> spare;
  int head = 0;
  int count = 0;
  long long dropped = 0;
  // A mailbox job that applies the ring waits; later packets join the ring.
  bool posted = false;
};

NPoscQueue& npOscQueue() {
  // Never destroyed: a receive thread may still push during process exit.
  static NPoscQueue* queue = new NPoscQueue();
  return *queue;
}

// One set per process, like the receive queue and the listener table above.
std::atomic<long long> gNPoscPackets{0}, gNPoscMessages{0}, gNPoscParseErrors{0}, gNPoscDropped{0};

class OscKelpPacketListener;

// Shared by one receive thread and the thread that closes it. The entry may be freed only after
// running has turned false under doneLock.
struct NPoscListener {
  int fd = -1;
  int wakeFd = -1;
  int rxPort = 0;
  int txPort = 0;
  // The port the socket really has; it differs from rxPort when that is 0.
  int boundPort = 0;
  OscKelpPacketListener* listener = nullptr;
  std::atomic<bool> stop{false};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool running = false;
  std::atomic<uint64_t> sender{0};  // address << 16 | port of the last sender
};

// A slot number here is what connections keep as listenerIndex. The lock covers both the slots and
// the count.
struct NPoscListeners {
  std::mutex lock;
  NPoscListener* entry[kNPoscListenerMax] = {};
  int count = 0;
};

NPoscListeners& npOscListeners() {
  static NPoscListeners* table = new NPoscListeners();
  return *table;
}

//------------------------------------------------------------------------------
// Decoding


void npQueuePush(std::vector<NPoscMsg>& batch, int used) {
  NPoscQueue& q = npOscQueue();
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.ring.empty()) {
      q.ring.resize(kNPoscQueueMax);
      q.spare.resize(kNPoscQueueMax);
    }
    for (int j = 0; j < used; j++) {
      if (q.count == kNPoscQueueMax) {
        q.head = (q.head + 1) % kNPoscQueueMax;
        q.count--;
        q.dropped++;
        gNPoscDropped++;
      }
      std::swap(q.ring[(q.head + q.count) % kNPoscQueueMax], batch[j]);
      q.count++;
    }
    post = !q.posted;
    q.posted = true;
  }
  // Posted outside the ring's lock: the wake may take a while.
  if (post) npMailboxPost(npOscApplyQueued);
}

// The library walks a bundle's elements by their sizes and trusts them: a
// size of -4 steps back onto itself for ever. Every bundle, nested ones too,
// is walked here first; null when the packet may be handed over.
const char* npOscBundleFault(const char* bytes, int size) {
  struct NPrange { int begin, end; };
  std::vector<NPrange> bundles;
  if (size > 0 && bytes[0] == '#') bundles.push_back({0, size});
  while (!bundles.empty()) {
    NPrange r = bundles.back();
    bundles.pop_back();
    // The header's own faults are the library's to report.
    if (r.end - r.begin < 16) continue;
    for (int at = r.begin + 16; at < r.end;) {
      if (r.end - at < 4) return "bundle element size is cut off";
      uint32_t raw;
      std::memcpy(&raw, bytes + at, 4);
      int32_t length = static_cast<int32_t>(ntohl(raw));
      if (length <= 0) return "bundle element size is not positive";
      if (length % 4 != 0) return "bundle element size is not a multiple of 4";
      if (length > r.end - at - 4) return "bundle element is larger than its bundle";
      if (bytes[at + 4] == '#') bundles.push_back({at + 4, at + 4 + length});
      at += 4 + length;
    }
  }
  return nullptr;
}

class OscKelpPacketListener : public osc::OscPacketListener {
 public:
  OscKelpPacketListener(NPdata* dataRef, int index) : data_(dataRef), index_(index) {}

  // One datagram: every message in it is queued, or none when any part is
  // malformed. No exception leaves this function.
  void ProcessPacket(const char* bytes, int size, const IpEndpointName& remote) override {
    used_ = 0;
    try {
      if (size <= 0) throw osc::MalformedPacketException("zero length packet");
      if (const char* fault = npOscBundleFault(bytes, size)) throw osc::MalformedBundleException(fault);
      osc::OscPacketListener::ProcessPacket(bytes, size, remote);
    } catch (const std::exception& e) {
      npParseError(bytes, size, e.what());
      return;
    } catch (...) {
      npParseError(bytes, size, "unknown error");
      return;
    }
    if (used_ > 0) {
      gNPoscMessages += used_;
      npQueuePush(batch_, used_);
    }
    std::fflush(stdout);
  }

  // Set before the receive thread starts; while it is null the sender is not recorded.
  NPoscListener* entry = nullptr;

 protected:
  void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& remote) override {
    if (entry) entry->sender.store((static_cast<uint64_t>(remote.address) << 16) | (remote.port & 0xffff));
    const char* address = m.AddressPattern();
    // Only numbers and text have a meaning here; a true, a nil or a double
    // would otherwise shift the arguments that the rules read.
    for (const char* t = m.TypeTags(); t && *t; t++)
      if (*t != 'f' && *t != 'i' && *t != 's') throw osc::MalformedMessageException("unsupported type tag");
    if (std::strcmp(address, kNPoscLineAddress) == 0 && m.ArgumentCount() == 1) {
      osc::ReceivedMessageArgumentIterator arg = m.ArgumentsBegin();
      if (arg->IsString()) {
        const char* line = arg->AsString();
        npOscLineWrite(line, static_cast<int>(std::strlen(line)), data_);
        gNPoscMessages++;
        return;
      }
    }
    if (used_ >= static_cast<int>(batch_.size())) batch_.resize(static_cast<size_t>(used_) + 16);
    NPoscMsg& msg = batch_[static_cast<size_t>(used_)];
    msg.listener = index_;
    msg.address.assign(address);
    msg.values.clear();
    msg.text.clear();
    int k = 0;
    for (auto arg = m.ArgumentsBegin(); arg != m.ArgumentsEnd() && k < kNPoscArgMax; ++arg, ++k) {
      NPoscValue v{arg->TypeTag(), 0.0f, 0, 0};
      switch (v.tag) {
        case 'f': v.f = arg->AsFloat(); break;
        case 'i': v.i = arg->AsInt32(); break;
        case 's':
          v.textAt = static_cast<int>(msg.text.size());
          msg.text.append(arg->AsString());
          msg.text.push_back('\0');
          break;
        default: break;
      }
      msg.values.push_back(v);
    }
    used_++;
  }

 private:
  void npParseError(const char* bytes, int size, const char* what) {
    // Discards the messages decoded before the bad part, so nothing from this packet is queued.
    used_ = 0;
    gNPoscParseErrors++;
    // The address, when the packet starts with a readable one.
    std::string address = "?";
    if (size > 0 && (bytes[0] == '/' || bytes[0] == '#')) {
      // Looks no further than the packet's end or 261 bytes. An address of up to 260 characters is
      // printed; a longer or unterminated one stays "?".
      const void* end = std::memchr(bytes, '\0', static_cast<size_t>(size < 261 ? size : 261));
      if (end) address.assign(bytes, static_cast<size_t>(static_cast<const char*>(end) - bytes));
    }
    std::printf("error while parsing message: %s: %s\n", address.c_str(), what);
    std::fflush(stdout);
  }

  NPdata* data_;
  int index_;
  std::vector<NPoscMsg> batch_;
  int used_ = 0;
};

//------------------------------------------------------------------------------
// Receive thread

void* npOscListenerRun(void* arg) {
  auto* entry = static_cast<NPoscListener*>(arg);
  // One buffer per receive thread, larger than the biggest UDP payload over IPv4, so a datagram is
  // not cut.
  static thread_local std::vector<char> buffer(65536);
  pollfd fds[2] = {{entry->fd, POLLIN, 0}, {entry->wakeFd, POLLIN, 0}};
  while (!entry->stop.load()) {
    // Sleeps without a timeout; a write to wakeFd is what ends the wait when no traffic comes.
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (entry->stop.load()) break;
    // Take every datagram that is waiting before sleeping again.
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(entry->fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
      // An empty socket also ends up here, since the read does not block; the outer loop then
      // checks stop and polls again.
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Counts datagrams before parsing, malformed ones included.
      gNPoscPackets++;
      IpEndpointName remote(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
      entry->listener->ProcessPacket(buffer.data(), static_cast<int>(n), remote);
    }
  }
  {
    // Notifies while holding the lock: the waiter in npOscCloseAll cannot return and delete the
    // entry, condition variable included, until this block lets go.
    std::lock_guard<std::mutex> hold(entry->doneLock);
    entry->running = false;
    entry->doneSignal.notify_all();
  }
  return nullptr;
}

//------------------------------------------------------------------------------
// Listeners

bool npIsAnyAddress(const char* ip) { return !ip || !ip[0] || std::strcmp(ip, "0") == 0 || std::strcmp(ip, "0.0.0.0") == 0; }

// Tries the wildcard forms, then a dotted address, and only then a name lookup, which can block.
// On failure out holds no usable address.
bool npResolve(const char* ip, in_addr* out) {
  if (npIsAnyAddress(ip)) {
    out->s_addr = htonl(INADDR_ANY);
    return true;
  }
  if (inet_pton(AF_INET, ip, out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // The hints ask for IPv4 only, which makes the cast to sockaddr_in valid; the first result is
  // taken.
  if (getaddrinfo(ip, nullptr, &hints, &found) != 0 || !found) return false;
  *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// A bound, non-blocking receive socket, or -1 with the reason posted.
int npOpenSocket(const NPoscConn* conn, int* boundPort, NPdata* dataRef) {
  in_addr address{};
  if (!npResolve(conn->rxIP, &address)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 7402 - OSC receive address not found: %.60s", conn->rxIP);
    return -1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    npPostItem<kNPerr7401Socket>(dataRef, std::strerror(errno));
    return -1;
  }
  // Room for a second of fast traffic; the forced size needs privileges,
  // the plain one is capped by the system's limit.
  int bytes = kNPoscRecvBuffer;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(conn->rxPort));
  local.sin_addr = address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    npPostItem<kNPerr7401Bind>(dataRef, conn->rxIP, conn->rxPort, std::strerror(errno));
    close(fd);
    return -1;
  }
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  *boundPort = ntohs(local.sin_port);
  return fd;
}

// Call this only when the thread has ended or never started, because it closes the descriptors the
// thread polls and deletes the object it calls.
void npFreeListener(NPoscListener* entry) {
  if (entry->fd >= 0) close(entry->fd);
  if (entry->wakeFd >= 0) close(entry->wakeFd);
  delete entry->listener;
  delete entry;
}

void npStartConn(NPoscConn* conn, NPdata* dataRef) {
  npOscNewListener(conn, dataRef);
  if (conn->listenerIndex < 0) return;
  // Port 0 lets the system choose; the line names the port that listens.
  npPostMsgf(kNPmsgOSC, dataRef, "OSC listener port RX: %d  TX: %d", npOscListenerPort(conn->listenerIndex),
             conn->txPort);
  if (npIsAnyAddress(conn->rxIP))
    npPostMsgf(kNPmsgWarn, dataRef,
               "warn 7403 - OSC listens on all interfaces, port %d: other machines can send commands", conn->rxPort);
}

// An address longer than a record holds is cut; it then fails to resolve.
void npCopyIP(char (&dst)[kNPoscIPMax], const char* src) {
  // A null or empty source gives an empty text, which npIsAnyAddress treats as all interfaces. The
  // copy tolerates a source that overlaps the destination.
  size_t n = src ? strnlen(src, kNPoscIPMax - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

//------------------------------------------------------------------------------
// Defaults and connections

void npInitOscDefaults(NPosc* osc) {
  std::memset(osc, 0, sizeof(NPosc));
  std::snprintf(osc->txIP, sizeof osc->txIP, "127.0.0.1");
  osc->txPort = 8000;
  std::snprintf(osc->rxIP, sizeof osc->rxIP, "127.0.0.1");
  osc->rxPort = 9000;
  // Each pair is receive port, then send port.
  const int ports[3][2] = {{8000, 9000}, {8001, 9001}, {7400, 7401}};
  for (const auto& p : ports) {
    NPoscConn* conn = &osc->list[osc->count++];
    conn->listenerIndex = -1;
    npCopyIP(conn->rxIP, osc->rxIP);
    conn->rxPort = p[0];
    npCopyIP(conn->txIP, osc->txIP);
    conn->txPort = p[1];
  }
  // Zeroed records would point at listener 0, so unused ones need an explicit -1.
  for (int i = osc->count; i < kNPoscListMax; i++) osc->list[i].listenerIndex = -1;
  // The rows above are only listed; npInitOsc opens a socket for a row once activeCount covers it.
  osc->activeCount = 0;
  osc->size = sizeof(NPosc);
}

void npInitOsc(NPdata* dataRef) {
  NPosc& osc = dataRef->io.osc;
  for (int i = 0; i < osc.activeCount && i < kNPoscListMax; i++)
    if (osc.list[i].listenerIndex < 0) npStartConn(&osc.list[i], dataRef);
}

int npOscActivate(const char* txIP, int txPort, const char* rxIP, int rxPort, NPdata* dataRef) {
  NPosc& osc = dataRef->io.osc;
  if (osc.activeCount >= kNPoscListMax) {
    npPostMsg("err 7404 - OSC connection table is full", kNPmsgErr, dataRef);
    return -1;
  }
  if (rxPort < 0 || rxPort > 65535 || txPort < 0 || txPort > 65535) {
    npPostMsgf(kNPmsgErr, dataRef, "err 7405 - OSC port out of range: RX %d TX %d", rxPort, txPort);
    return -1;
  }
  int index = osc.activeCount++;
  if (osc.count < osc.activeCount) osc.count = osc.activeCount;
  NPoscConn* conn = &osc.list[index];
  conn->listenerIndex = -1;
  npCopyIP(conn->txIP, txIP ? txIP : osc.txIP);
  npCopyIP(conn->rxIP, rxIP ? rxIP : osc.rxIP);
  conn->txPort = txPort;
  conn->rxPort = rxPort;
  npStartConn(conn, dataRef);
  return index;
}

void npOscNewListener(NPoscConn* conn, NPdata* dataRef) {
  conn->listenerIndex = -1;
  NPoscListeners& table = npOscListeners();
  std::lock_guard<std::mutex> hold(table.lock);
  for (int i = 0; i < table.count; i++) {
    if (conn->rxPort != 0 && table.entry[i] && table.entry[i]->boundPort == conn->rxPort) {
      conn->listenerIndex = i;
      return;
    }
  }
  if (table.count >= kNPoscListenerMax) {
    npPostMsg("err 7406 - no more OSC listeners", kNPmsgErr, dataRef);
    return;
  }
  int boundPort = 0;
  int fd = npOpenSocket(conn, &boundPort, dataRef);
  if (fd < 0) return;
  auto* entry = new NPoscListener();
  entry->fd = fd;
  entry->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  entry->rxPort = conn->rxPort;
  entry->txPort = conn->txPort;
  entry->boundPort = boundPort;
  int index = table.count;
  entry->listener = new OscKelpPacketListener(dataRef, index);
  entry->listener->entry = entry;
  entry->running = true;
  if (entry->wakeFd < 0 || nposBeginThread(npOscListenerRun, entry) != 0) {
    npPostMsg("err 7407 - OSC listener thread could not start", kNPmsgErr, dataRef);
    entry->running = false;
    npFreeListener(entry);
    return;
  }
  table.entry[index] = entry;
  table.count++;
  conn->listenerIndex = index;
}

void npOscCloseAll(NPdata* dataRef) {
  NPoscListeners& table = npOscListeners();
  {
    std::lock_guard<std::mutex> hold(table.lock);
    for (int i = 0; i < table.count; i++) {
      NPoscListener* entry = table.entry[i];
      if (!entry) continue;
      entry->stop.store(true);
      uint64_t one = 1;
      if (write(entry->wakeFd, &one, sizeof one) < 0) {
        // The thread also wakes on its next datagram; the wait below is bounded.
      }
      std::unique_lock<std::mutex> wait(entry->doneLock);
      bool done = entry->doneSignal.wait_for(wait, std::chrono::seconds(2), [entry] { return !entry->running; });
      wait.unlock();
      // A thread that did not stop keeps its entry rather than touch freed memory.
      if (done) npFreeListener(entry);
      table.entry[i] = nullptr;
    }
    table.count = 0;
  }
  {
    NPoscQueue& q = npOscQueue();
    std::lock_guard<std::mutex> hold(q.lock);
    q.head = 0;
    q.count = 0;
    q.dropped = 0;
    // A job already posted finds the ring empty and applies nothing; the
    // next packet posts again, whatever became of that one.
    q.posted = false;
  }
  if (NPdata* data = dataRef) {
    NPosc& osc = data->io.osc;
    for (NPoscConn& conn : osc.list) conn.listenerIndex = -1;
  }
}

// Gives 0 for an index without a listener, including the -1 of a connection that is not started.
int npOscListenerPort(int listenerIndex) {
  NPoscListeners& table = npOscListeners();
  std::lock_guard<std::mutex> hold(table.lock);
  if (listenerIndex < 0 || listenerIndex >= table.count || !table.entry[listenerIndex]) return 0;
  return table.entry[listenerIndex]->boundPort;
}

// The counters are read one after another, so they may be slightly out of step while packets
// arrive.
NPoscStats npOscGetStats() {
  return {gNPoscPackets.load(), gNPoscMessages.load(), gNPoscParseErrors.load(), gNPoscDropped.load()};
}

//------------------------------------------------------------------------------
// The window-thread side

void npOscDispatch(int, const char* address, const char* typeTags, const void* const* args, NPdata* dataRef) {
  if (!address) return;
  const NPmapItem* item = npMapOscItem(address, dataRef);
  if (!item) return;
  int count = typeTags ? static_cast<int>(strnlen(typeTags, kNPoscArgMax)) : 0;
  npMapOscApply(item, count, typeTags ? typeTags : "", args, dataRef);
  int kind = dataRef->io.osc.logKind;
  if (kind != 0) npPostMsgf(kind, dataRef, "RX OSC : %.200s", address);
}

bool npOscWaiting() {
  NPoscQueue& q = npOscQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  return q.count > 0 || q.dropped > 0;
}

int npOscApplyQueued(NPdata* dataRef) {
  NPoscQueue& q = npOscQueue();
  int head, count;
  long long dropped;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.posted = false;
    if (q.count == 0 && q.dropped == 0) {
      npMapOscUnknownFlush();
      return 0;
    }
    std::swap(q.ring, q.spare);
    head = q.head;
    count = q.count;
    dropped = q.dropped;
    q.head = 0;
    q.count = 0;
    q.dropped = 0;
  }
  if (dropped > 0)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 7408 - OSC messages arrive faster than frames: dropped the %lld oldest",
               dropped);

  static thread_local std::string tags;
  const void* args[kNPoscArgMax];
  // What another Kelp or a controller sends is theirs to undo, not ours,
  // even while a drag of ours is open.
  npUndoPause(true, dataRef);
  for (int n = 0; n < count; n++) {
    NPoscMsg& msg = q.spare[static_cast<size_t>((head + n) % kNPoscQueueMax)];
    tags.clear();
    int k = 0;
    for (NPoscValue& v : msg.values) {
      tags.push_back(v.tag);
      switch (v.tag) {
        case 'f': args[k] = &v.f; break;
        case 'i': args[k] = &v.i; break;
        case 's': args[k] = msg.text.data() + v.textAt; break;
        default: args[k] = nullptr; break;
      }
      k++;
    }
    npOscDispatch(msg.listener, msg.address.c_str(), tags.c_str(), args, dataRef);
  }
  npUndoPause(false, dataRef);
  npMapOscUnknownFlush();
  return count;
}
