// OSC receive speed over loopback UDP: Kelp's receive-and-queue path against
// a bare oscpack receive loop that only counts, loss at a steady 10,000
// messages per second, and the time from send to applied between frames.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscPacketListener.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/npdata.h"
#include "osc/nposc.h"

namespace {

using Clock = std::chrono::steady_clock;

double npSeconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string npFaderPacket(float value) {
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/1/fader1") << value << osc::EndMessage;
  return std::string(p.Data(), p.Size());
}

std::string npIntPacket(int value) {
  char buffer[64];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage("/np/gl/1/alpha_mode") << static_cast<osc::int32>(value) << osc::EndMessage;
  return std::string(p.Data(), p.Size());
}

// Sends count packets, never more than window ahead of what was received,
// so the sender runs exactly as fast as the receiver takes them.
void npSendPaced(int port, int count, int window, const std::function<long long()>& received) {
  UdpTransmitSocket socket(IpEndpointName("127.0.0.1", port));
  std::string packet = npFaderPacket(0.5f);
  for (int n = 0; n < count; n++) {
    auto waitStart = Clock::now();
    while (n - received() > window && npSeconds(waitStart, Clock::now()) < 0.05) std::this_thread::yield();
    socket.Send(packet.data(), packet.size());
  }
}

int npFreePort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  close(fd);
  return ntohs(local.sin_port);
}

class NPcountingListener : public osc::OscPacketListener {
 public:
  std::atomic<long long> count{0};

 protected:
  void ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName&) override {
    benchmark::DoNotOptimize(m.AddressPattern());
    count.fetch_add(1, std::memory_order_relaxed);
  }
};

constexpr int kMessages = 200000;
// Small enough that the packets in flight fit a default receive buffer.
constexpr int kWindow = 64;

// Waits for the last message; a lost one would stall the wait, so it ends
// after 200 ms without progress. Returns the seconds to the last arrival.
double npWaitAll(Clock::time_point start, const std::function<long long()>& received) {
  long long seen = received();
  auto last = Clock::now();
  while (seen < kMessages && npSeconds(last, Clock::now()) < 0.2) {
    long long now = received();
    if (now != seen) {
      seen = now;
      last = Clock::now();
    }
    std::this_thread::yield();
  }
  return npSeconds(start, last);
}

// A Kelp listener on a free loopback port of a fresh context.
int npKelpListener(NPdata* data) {
  int conn = npOscActivate("127.0.0.1", 9, "127.0.0.1", 0, data);
  return conn < 0 ? 0 : npOscListenerPort(data->io.osc.list[conn].listenerIndex);
}

void BM_OscpackBareReceiveLoop(benchmark::State& state) {
  for (auto _ : state) {
    int port = npFreePort();
    NPcountingListener listener;
    UdpListeningReceiveSocket socket(IpEndpointName("127.0.0.1", port), &listener);
    std::thread loop([&] { socket.Run(); });
    auto start = Clock::now();
    auto received = [&] { return listener.count.load(std::memory_order_relaxed); };
    npSendPaced(port, kMessages, kWindow, received);
    double seconds = npWaitAll(start, received);
    socket.AsynchronousBreak();
    loop.join();
    state.counters["msgs_per_s"] = static_cast<double>(listener.count.load()) / seconds;
    state.counters["lost"] = static_cast<double>(kMessages - listener.count.load());
  }
}
BENCHMARK(BM_OscpackBareReceiveLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_KelpReceiveAndQueue(benchmark::State& state) {
  for (auto _ : state) {
    NPdata* data = npNewTestData();
    int port = npKelpListener(data);
    long long base = npOscGetStats().messages;
    std::atomic<bool> sending{true};
    // The window thread's side keeps the queue from filling.
    std::thread frames([&] {
      while (sending.load()) {
        npOscApplyQueued(data);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    auto received = [&] { return npOscGetStats().messages - base; };
    auto start = Clock::now();
    npSendPaced(port, kMessages, kWindow, received);
    double seconds = npWaitAll(start, received);
    sending = false;
    frames.join();
    state.counters["msgs_per_s"] = static_cast<double>(received()) / seconds;
    state.counters["lost"] = static_cast<double>(kMessages - received());
    npOscCloseAll(data);
  }
}
BENCHMARK(BM_KelpReceiveAndQueue)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 10,000 messages a second for 10 s, applied by a 60 Hz frame loop.
void BM_KelpSteady10kPerSecond(benchmark::State& state) {
  for (auto _ : state) {
    NPdata* data = npNewTestData();
    int port = npKelpListener(data);
    NPoscStats before = npOscGetStats();
    constexpr int kRate = 10000, kSeconds = 10, kTotal = kRate * kSeconds;
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      UdpTransmitSocket socket(IpEndpointName("127.0.0.1", port));
      std::string packet = npFaderPacket(0.25f);
      auto start = Clock::now();
      for (int n = 0; n < kTotal; n++) {
        auto due = start + std::chrono::microseconds(static_cast<long long>(n) * 1000000 / kRate);
        while (Clock::now() < due) std::this_thread::sleep_until(due);
        socket.Send(packet.data(), packet.size());
      }
      sending = false;
    });
    long long applied = 0;
    int frames = 0;
    auto next = Clock::now();
    while (sending.load() || frames < 10) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      applied += npOscApplyQueued(data);
      if (!sending.load()) frames++;
    }
    sender.join();
    applied += npOscApplyQueued(data);
    NPoscStats after = npOscGetStats();
    state.counters["sent"] = kTotal;
    state.counters["applied"] = static_cast<double>(applied);
    state.counters["lost"] = static_cast<double>(kTotal - applied);
    state.counters["queue_drops"] = static_cast<double>(after.dropped - before.dropped);
    npOscCloseAll(data);
  }
}
BENCHMARK(BM_KelpSteady10kPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A message sent half-way between two frames: how long until it is applied,
// and in which frame.
void BM_KelpSendToApplied(benchmark::State& state) {
  for (auto _ : state) {
    NPdata* data = npNewTestData();
    int port = npKelpListener(data);
    UdpTransmitSocket socket(IpEndpointName("127.0.0.1", port));
    constexpr int kSamples = 60;
    std::vector<double> latency;
    int laterFrames = 0;
    auto next = Clock::now();
    for (int n = 1; n <= kSamples; n++) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next - std::chrono::microseconds(8333));
      std::string packet = npIntPacket(100 + n);
      auto sent = Clock::now();
      socket.Send(packet.data(), packet.size());
      std::this_thread::sleep_until(next);
      npOscApplyQueued(data);  // the first frame after it arrived
      if (data->io.gl.alphaMode == 100 + n) {
        latency.push_back(npSeconds(sent, Clock::now()) * 1000.0);
      } else {
        laterFrames++;
        npOscApplyQueued(data);
      }
    }
    std::sort(latency.begin(), latency.end());
    double mean = 0;
    for (double l : latency) mean += l;
    state.counters["applied_next_frame"] = static_cast<double>(latency.size());
    state.counters["applied_later"] = laterFrames;
    state.counters["mean_ms"] = latency.empty() ? 0 : mean / static_cast<double>(latency.size());
    state.counters["max_ms"] = latency.empty() ? 0 : latency.back();
    npOscCloseAll(data);
  }
}
BENCHMARK(BM_KelpSendToApplied)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
