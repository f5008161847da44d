#include "osc/nposc.h"

#include <cstdio>
#include <cstring>

namespace {
void npAddOscConn(NPosc* osc, int rxPort, int txPort) {
  if (osc->count >= kNPoscListMax) return;
  NPoscConn* conn = &osc->list[osc->count++];
  std::memcpy(conn->rxIP, osc->rxIP, sizeof conn->rxIP);
  conn->rxPort = rxPort;
  std::memcpy(conn->txIP, osc->txIP, sizeof conn->txIP);
  conn->txPort = txPort;
}
}  // namespace

void npInitOscDefaults(NPosc* osc) {
  std::memset(osc, 0, sizeof(NPosc));
  std::snprintf(osc->txIP, sizeof osc->txIP, "127.0.0.1");
  osc->txPort = 8000;
  std::snprintf(osc->rxIP, sizeof osc->rxIP, "127.0.0.1");
  osc->rxPort = 9000;
  npAddOscConn(osc, 8000, 9000);
  npAddOscConn(osc, 8001, 9001);
  npAddOscConn(osc, 7400, 7401);
  osc->activeCount = 0;
  osc->size = sizeof(NPosc);
}
