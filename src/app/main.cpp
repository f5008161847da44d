#include "app/npheadless.h"
#include "app/npwindow.h"
#include "core/npdata.h"
#include "graph/nplayout.h"

int main(int argc, char** argv) {
  // Before start-up prints anything: "--render -" keeps standard output for the picture.
  npRenderClaimStdout(argc, argv);
  NPdata* data = npInitData(argc, argv);
  npInit(data);
  // --render draws one picture without a window and ends.
  int status = npRenderRequested(argc, argv) ? npRenderMain(data) : npWindowMain(data);
  // The graph thread may still post rounds: it ends before the context goes.
  npLayoutShutdown();
  npCloseData(data);
  return status;
}
