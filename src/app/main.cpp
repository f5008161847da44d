#include "app/npheadless.h"
#include "app/npwindow.h"
#include "core/npdata.h"

int main(int argc, char** argv) {
  // Before start-up prints anything: "--render -" keeps standard output for the picture.
  npRenderClaimStdout(argc, argv);
  NPdata* data = npInitData(argc, argv);
  npInit(data);
  // --render draws one picture without a window and ends.
  int status = npRenderRequested(argc, argv) ? npRenderMain(data) : npWindowMain(data);
  npCloseData(data);
  return status;
}
