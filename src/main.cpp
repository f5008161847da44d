/*
 * Creates the shared data, initialises it, runs the window, then closes the data and returns the
 * window's status.
 */
#include "core/npdata.h"
#include "core/npwindow.h"

int main(int argc, char** argv) {
  NPdata* data = npInitData(argc, argv);
  npInit(data);
  int status = npWindowMain(data);
  npCloseData(data);
  return status;
}
