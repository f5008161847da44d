// Posting the report texts whose code is typed at more than one site:
// the item a site names, the code, the kind it is posted with and the
// format. A code keeps its rows side by side here, so the places that share
// it are found in one look and a test can name a report by its item.
//
// Rows of kind kNPmsgPrinted are printf formats that their sites write
// themselves (to standard output, or into a report they post later). The
// rows live in the ground layer, so the platform's reports share them.
#pragma once
#include <cstdio>

#include "core/npmsg.h"
#include "platform/npmsgrows.h"

struct NPdata;

// Posts a row with its kind: as it stands without arguments, else formatted.
// The item is a template argument so that the compiler checks the arguments
// against the row's format.
template <NPmsgItem item, typename... Args>
void npPostItem(NPdata* dataRef, Args... args) {
  static_assert(npMsgKind(item) != kNPmsgPrinted, "a printed row is written with npPrintItem");
  if constexpr (sizeof...(Args) == 0)
    npPostMsg(npMsgFormat(item), npMsgKind(item), dataRef);
  else
    npPostMsgf(npMsgKind(item), dataRef, npMsgFormat(item), args...);
}

// Writes a printed row to standard output.
template <NPmsgItem item, typename... Args>
void npPrintItem(Args... args) {
  static_assert(npMsgKind(item) == kNPmsgPrinted, "a posted row goes through npPostItem");
  std::printf(npMsgFormat(item), args...);
}
